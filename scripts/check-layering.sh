#!/usr/bin/env bash
# Checks the layering the build is shaped by: the Qt-free folders include no Qt header and
# none of the Qt-side headers of platform/, views/ or shell/, and their CMake files link no
# Qt library. Prints every offending line and fails when there is one.
# Usage: scripts/check-layering.sh [source-root]
set -euo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root"

QT_FREE_FOLDERS=(image engine files document platform/system shell/core views/core cli python)

present=()
for folder in "${QT_FREE_FOLDERS[@]}"; do
  [ -d "$folder" ] && present+=("$folder")
done

# <QWidget>, <QtCore/QString>, <qglobal.h> and the like; and our own headers that need Qt:
# platform/*.h, views/*.h and shell/*.h outside their Qt-free subfolders.
qt_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](Qt?[A-Za-z0-9_]*(/[^>"]*)?|q[a-z0-9_]+\.h)[>"]'
layer_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"(platform/[^/"]+|views/[^/"]+|shell/[^/"]+)"'

status=0
report() {
  local what="$1" found="$2"
  if [ -n "$found" ]; then
    echo "check-layering: $what" >&2
    echo "$found" | sed 's/^/  /' >&2
    status=1
  fi
}

if [ ${#present[@]} -gt 0 ]; then
  sources=$(find "${present[@]}" -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) | sort)
  if [ -n "$sources" ]; then
    # shellcheck disable=SC2086
    report "Qt header included from a Qt-free folder (${QT_FREE_FOLDERS[*]}):" \
      "$(grep -nHE "$qt_include" $sources || true)"
    # shellcheck disable=SC2086
    report "Qt-side ZELOR header (platform/, views/, shell/) included from a Qt-free folder:" \
      "$(grep -nHE "$layer_include" $sources || true)"
  fi
  cmake_files=$(find "${present[@]}" -name CMakeLists.txt | sort)
  if [ -n "$cmake_files" ]; then
    # shellcheck disable=SC2086
    report "Qt library linked or built from a Qt-free folder's CMakeLists.txt:" \
      "$(grep -nHE 'Qt[56]?::|qt_add_|AUTOMOC|AUTOUIC|AUTORCC' $cmake_files || true)"
  fi
fi

if [ "$status" -ne 0 ]; then
  echo "check-layering: FAILED — move the Qt code up into platform/, views/ or shell/, or behind a Qt-free interface." >&2
  exit 1
fi
echo "check-layering: no Qt below platform/ (checked ${present[*]})"
