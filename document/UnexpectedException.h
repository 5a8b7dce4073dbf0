#pragma once
// The report of an exception that a command's catch-all handler caught.

/// Shows "An unexpected exception was caught.\nThis is the system information for the last
/// error:\n\n" and the text of the calling thread's last system error, titled "Unexpected
/// Exception", with the information icon and OK.
void ReportUnexpectedException();
