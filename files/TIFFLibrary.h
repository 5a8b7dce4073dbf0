#pragma once
// Plumbing shared by the TIFF reader and writer: libtiff handles that close themselves on
// every path, and per-call error and warning handlers that keep libtiff's messages for the
// report instead of printing them on the standard error stream.

#include <memory>
#include <string>

typedef struct tiff TIFF;
typedef struct TIFFOpenOptions TIFFOpenOptions;

/// What went wrong in the most recent ReadTIFF or WriteTIFF call on this thread: libtiff's
/// own error messages ("module: text", several joined by "; "), or the reason one of our
/// checks refused the file. Empty when that call met no error, and when the file could not
/// be opened at all (that exception carries the reason itself). The image exceptions keep
/// their fixed texts; a report that wants the detail appends this text to ErrorText().
std::string LastTIFFMessage();

namespace tiff_library {

/// One reader or writer call. Construction clears the message of the previous call on this
/// thread; the open options route libtiff's errors of every handle opened with them into
/// that message, and drop its warnings. Keep it alive for as long as the handle lives.
class CallContext {
 public:
  CallContext();
  ~CallContext();
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  /// Options for TIFFOpenExt and TIFFClientOpenExt; null only when libtiff could not
  /// allocate them, which libtiff accepts as "no options".
  TIFFOpenOptions* Options() const { return options_; }

  /// Records a reason of our own, as if libtiff had reported it.
  static void Note(const std::string& message);

 private:
  TIFFOpenOptions* options_;
};

struct TIFFCloser {
  void operator()(TIFF* tif) const;
};
/// An open libtiff handle, closed when it goes out of scope.
using TIFFHandle = std::unique_ptr<TIFF, TIFFCloser>;

}  // namespace tiff_library
