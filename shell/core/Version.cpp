/*
 * Assembles the version text and title from two macros, each defaulted below when the build does
 * not define it.
 */
#include "shell/core/Version.h"

#ifndef ZELOR_VERSION
#define ZELOR_VERSION ""
#endif
#ifndef ZELOR_PRE_RELEASE
#define ZELOR_PRE_RELEASE 0
#endif

std::string VersionString() {
  std::string version = ZELOR_VERSION;
  if (!version.empty() && ZELOR_PRE_RELEASE) version += " beta";
  return version;
}

std::string ApplicationTitle() { return "Kestrova ZELOR " + VersionString(); }
