/*
 * Shows a fixed message with the last system error's text; the caught exception itself is not
 * examined here.
 */
#include "document/UnexpectedException.h"

#include "platform/system/Dialogs.h"
#include "platform/system/SystemErrorText.h"

void ReportUnexpectedException() {
  // Read before anything else can set errno.
  const std::string system = LastSystemErrorText();
  ShowMessage(
      "An unexpected exception was caught.\nThis is the system information for the last "
      "error:\n\n" +
          system,
      "Unexpected Exception", MessageIcon::Information, MessageButtons::Ok);
}
