#pragma once
// Opening the file a reader was given: it must be an existing regular file, found out
// without blocking (a named pipe without a writer would block open() for ever).

#include <optional>
#include <string>
#include <utility>

#include "engine/PosixFile.h"
#include "image/PixelData.h"

/// A file a reader was given that cannot be opened or is no regular file. It is an
/// UnableToOpenFile, so a command that knows only the image exception hierarchy still
/// reports it; ErrorText adds the reason on a line of its own.
class UnableToOpenInputFile : public PixelData<unsigned short>::UnableToOpenFile {
 public:
  UnableToOpenInputFile(const PixelData<unsigned short>* image, std::optional<std::string> fileName,
                        std::string reason)
      : UnableToOpenFile(image, std::move(fileName)), Reason(std::move(reason)) {}
  std::string ErrorText() const override { return UnableToOpenFile::ErrorText() + "\n" + Reason; }

  std::string Reason;  ///< the system's text ("No such file or directory") or the kind of file; never empty
};

/// Opens `fileName` for reading when it is an existing regular file, without blocking on a
/// named pipe or a device. Throws UnableToOpenInputFile (with `image` and the name) otherwise:
/// a missing or unreadable file with the system's reason, a directory, named pipe, device or
/// socket with the kind it is.
PosixFile OpenInputFile(const std::string& fileName, const PixelData<unsigned short>* image);
