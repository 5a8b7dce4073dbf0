// Prints where the help document is found, as Help > Index looks for it, from the folder this
// program is run in and the folder it is copied to: scripts/check-install.sh puts it beside an
// installed zelor to show that the installed program finds its installed help.

#include <cstdio>

#include "platform/system/HelpDocument.h"

int main() {
  std::puts(HelpDocumentPath().c_str());
  return 0;
}
