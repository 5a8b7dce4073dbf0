#pragma once
// Where the help document is: "help/en.html" below the current directory when it is there
// (a program started from its source or unpacked folder), else "help/en.html" in the
// executable's own folder (the build tree links the source's help there), else the copy
// installed with the program (<prefix>/share/zelor/help/en.html beside <prefix>/bin/zelor).

#include <string>

/// The help document's path: "help/en.html" when that file exists below the current
/// directory, else the first of "help/en.html" beside the executable and the installed copy
/// found from the executable's own location that exists, else "help/en.html" (whose launch
/// then reports the missing document).
std::string HelpDocumentPath();

/// The same search with the executable's folder given, for tests.
std::string HelpDocumentPath(const std::string& executableFolder);
