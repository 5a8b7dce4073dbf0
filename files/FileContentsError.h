#pragma once
// The failure of a decoder that got the whole file but refuses what is in it.

#include <optional>
#include <string>
#include <utility>

#include "image/PixelData.h"

/// A file that was read completely but cannot be decoded: a malformed header, an implausible
/// size, truncated or corrupt data. It is a FileReadError, so a command that knows only the
/// image exception hierarchy still reports it; ErrorText adds the decoder's reason on a line of
/// its own (for JPEG files the message of libjpeg-turbo itself).
class FileContentsError : public PixelData<unsigned short>::FileReadError {
 public:
  FileContentsError(const PixelData<unsigned short>* image, std::optional<std::string> fileName,
                    std::string reason)
      : FileReadError(image, std::move(fileName)), Reason(std::move(reason)) {}
  std::string ErrorText() const override { return FileReadError::ErrorText() + "\n" + Reason; }

  std::string Reason;  ///< what the decoder found wrong; never empty
};
