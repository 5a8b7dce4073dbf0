/*
 * Reports through the installed dialog services, which must therefore be set up before the call.
 */
#include "platform/ExceptionDisplay.h"

#include "platform/system/Dialogs.h"
#include "shell/core/Version.h"

void ShowPlatformError(const std::exception& error) {
  ShowMessage(error.what(), ApplicationTitle(), MessageIcon::Error, MessageButtons::Ok);
}
