#pragma once
// The version of this build and the title that names the application everywhere.

#include <string>

/// The version text of the build ("0.1.0"), followed by " beta" for a pre-release build.
/// It comes from the project version the build was configured with; never fails, and an
/// empty text stands for a build that carries no version.
std::string VersionString();

/// "Kestrova ZELOR " (with its trailing blank) followed by VersionString(): the window
/// caption, the title of message boxes, the Software text of saved files and what
/// `--version` prints.
std::string ApplicationTitle();
