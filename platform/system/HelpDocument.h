#pragma once
// Where the help document is: "help/en.html" below the current directory when it is there
// (a program started from its source or unpacked folder), else the copy installed with the
// program (<prefix>/share/zelor/help/en.html beside <prefix>/bin/zelor).

#include <string>

/// The help document's path: "help/en.html" when that file exists below the current
/// directory, else the installed copy found from the executable's own location when it
/// exists, else "help/en.html" (whose launch then reports the missing document).
std::string HelpDocumentPath();

/// The same search with the executable's folder given, for tests.
std::string HelpDocumentPath(const std::string& executableFolder);
