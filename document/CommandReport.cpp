/*
 * Turns whatever exception is in flight into a message box, a text or a yes/no answer. Each query
 * rethrows it with a bare throw and lets the first matching handler decide, so a command needs a
 * single catch-all. Outside a catch handler that throw would call std::terminate. PixelData is a
 * template, so its nested exception types differ between 16-bit and float images and each image
 * case is written twice.
 */
#include "document/CommandReport.h"

#include <exception>

#include "document/DocumentError.h"
#include "document/OutOfMemory.h"
#include "document/UnexpectedException.h"
#include "image/PixelData.h"
#include "platform/system/Dialogs.h"
#include "shell/core/Version.h"

namespace {
using Image = PixelData<unsigned short>;
using FloatPlanes = PixelData<float>;
}

void ReportCommandException() {
  try {
    try {
      // The empty abort handlers stand first, so an abort ends here without a box.
      throw;
    } catch (const Image::AbortProcessEvent&) {
    } catch (const FloatPlanes::AbortProcessEvent&) {
    } catch (const Image::Exception& e) {
      ShowMessage(e.ErrorText(), e.ErrorCaption(), MessageIcon::Warning, MessageButtons::Ok);
    } catch (const FloatPlanes::Exception& e) {
      ShowMessage(e.ErrorText(), e.ErrorCaption(), MessageIcon::Warning, MessageButtons::Ok);
    } catch (const DocumentError& e) {
      ShowMessage(e.Message(), e.Caption().empty() ? ApplicationTitle() : e.Caption(), MessageIcon::Warning,
                  MessageButtons::Ok);
    } catch (...) {
      // Still inside the handler, so the exception stays current for the callee, which receives no
      // argument.
      ReportOutOfMemoryOrUnexpected();
    }
  } catch (...) {
    // A report that fails itself has nobody left to tell.
  }
}

void ReportOutOfMemoryOrUnexpected() {
  if (const std::optional<std::string> text = OutOfMemoryMessage())
    ShowMessage(*text, ApplicationTitle(), MessageIcon::Warning, MessageButtons::Ok);
  else
    ReportUnexpectedException();
}

std::string CurrentExceptionText() {
  try {
    // Copying a text can itself throw; a sibling handler would not catch that, but the outer try
    // does.
    try {
      throw;
    } catch (const Image::Exception& e) {
      return e.ErrorText();
    } catch (const FloatPlanes::Exception& e) {
      return e.ErrorText();
    } catch (const std::exception& e) {
      // A DocumentError lands here too, through std::runtime_error.
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  } catch (...) {
    return "unknown error";
  }
}

bool CurrentExceptionIsAbort() {
  try {
    throw;
  } catch (const Image::AbortProcessEvent&) {
    return true;
  } catch (const FloatPlanes::AbortProcessEvent&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::optional<ImageExceptionText> CurrentImageException() {
  try {
    throw;
  } catch (const Image::Exception& e) {
    return ImageExceptionText{e.ErrorText(), e.ErrorCaption()};
  } catch (const FloatPlanes::Exception& e) {
    return ImageExceptionText{e.ErrorText(), e.ErrorCaption()};
  } catch (...) {
    return std::nullopt;
  }
}
