/*
 * Holds the one current dialog implementation and forwards requests to it; SetDialogs must come
 * before the first request.
 */
#include "platform/system/Dialogs.h"

#include <cstdio>
#include <cstdlib>

namespace {
// Borrowed and not deleted here, so the object must outlive its installation.
DialogServices* installed = nullptr;
}

DialogServices& Dialogs() {
  if (installed == nullptr) {
    std::fputs("zelor: no dialog services installed\n", stderr);
    std::abort();
  }
  return *installed;
}

// Returning the old pointer lets a caller put it back later; null uninstalls.
DialogServices* SetDialogs(DialogServices* services) {
  DialogServices* previous = installed;
  installed = services;
  return previous;
}

MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon,
                          MessageButtons buttons) {
  return Dialogs().ShowMessage(MessageRequest{text, caption, icon, buttons});
}
