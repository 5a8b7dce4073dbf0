#pragma once
// Plumbing shared by the FITS reader and writer: cfitsio handles that close themselves on
// every path, and cfitsio's error messages gathered into one text for the report instead of
// being left on its process-wide message stack.

#include <fitsio.h>
#include <locale.h>

#include <memory>
#include <mutex>
#include <string>

/// What went wrong in the most recent ReadFITS or WriteFITS call on this thread: cfitsio's
/// status text and the messages it stacked ("error reading from FITS file -- ..."), or the
/// reason one of our checks refused the file. Empty when that call met no error. The reader's
/// exceptions carry the same text; the writer's keep their fixed texts, and a report that
/// wants the detail appends this one.
std::string LastFITSMessage();

namespace fits_library {

/// One reader or writer call: construction clears the message of the previous call on this
/// thread and cfitsio's message stack. cfitsio keeps one message stack for the whole process,
/// so a call context holds a process-wide lock for as long as it lives: the cfitsio work of
/// calls on two threads runs one after the other, and neither wipes nor takes the messages of
/// the other. Keep it alive until every handle of the call is closed.
/// The call's thread also works in the "C" locale meanwhile: cfitsio reads and writes header
/// numbers with the C library's locale-dependent functions and keeps the decimal point of the
/// locale it first met for good: a call under a German locale after one under the C locale
/// (or the other way round) misread "BSCALE = 0.5" and mapped the samples wrongly.
class CallContext {
 public:
  CallContext();
  ~CallContext();
  CallContext(const CallContext&) = delete;
  CallContext& operator=(const CallContext&) = delete;

  /// Takes cfitsio's description of `status` and the messages on its stack (emptying it),
  /// records them as the call's message and returns them as one line, after `what` and ": ".
  static std::string Failure(const std::string& what, int status);
  /// Records a reason of our own as the call's message and returns it.
  static std::string Note(const std::string& reason);

 private:
  std::unique_lock<std::recursive_mutex> lock_;
  locale_t callerLocale_;  // the thread's locale before the call (LC_GLOBAL_LOCALE: none of its own)
};

struct FITSCloser {
  void operator()(fitsfile* file) const;
};
/// An open cfitsio file, closed when it goes out of scope (a close failure is not reported;
/// a writer closes explicitly to see it).
using FITSHandle = std::unique_ptr<fitsfile, FITSCloser>;

}  // namespace fits_library
