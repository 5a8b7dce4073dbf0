#!/usr/bin/env bash
# Checks ZELOR as installed under a fresh root, without dpkg -i:
#
#   check-install.sh --install BUILD_DIR --probe HELP_PROBE [--cli-only]
#       installs BUILD_DIR with `cmake --install` under a temporary root (prefix ROOT/usr);
#   check-install.sh --deb PACKAGE.deb --probe HELP_PROBE
#       unpacks the package there with `dpkg-deb -x`, and checks its control fields.
#
# Then: the installed zelor-cli runs (--version, every command's --help, a denoise of the
# sample), no library is missing, the installed help is found from the installed program's place
# (HELP_PROBE, the build's zelor-help-probe, is copied beside it and prints where Help > Index
# looks), the help's pictures are there, the manual pages render without warnings and list every
# option of zelor-cli, and, unless --cli-only, the desktop entry, the AppStream metainfo and the
# media types pass their validators and the installed zelor starts (offscreen).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

mode="" source="" probe="" cli_only=0 python=1
while [ $# -gt 0 ]; do
  case "$1" in
    --install | --deb) mode="$1"; source="$2"; shift 2 ;;
    --probe) probe="$2"; shift 2 ;;
    --cli-only) cli_only=1; shift ;;
    --no-python) python=0; shift ;;
    *) echo "usage: $0 (--install BUILD_DIR | --deb PACKAGE.deb) --probe HELP_PROBE [--cli-only] [--no-python]" >&2; exit 2 ;;
  esac
done
[ -n "$mode" ] && [ -n "$probe" ] || { echo "$0: --install or --deb, and --probe, are needed" >&2; exit 2; }
probe=$(realpath "$probe")
source=$(realpath "$source")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/root"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
need() { command -v "$1" >/dev/null || { echo "$0: $1 is missing (scripts/setup.sh installs it)" >&2; exit 2; }; }
need desktop-file-validate; need appstreamcli; need update-mime-database; need man; need groff

if [ "$mode" = --install ]; then
  # As the package installs: prefix /usr, under the temporary root.
  DESTDIR="$root" cmake --install "$source" --prefix /usr >/dev/null
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$source/CPackConfig.cmake")
else
  need dpkg-deb
  dpkg-deb -x "$source" "$root"
  version=$(dpkg-deb -f "$source" Version)
  for field in Package:zelor Section:graphics Architecture:"$(dpkg --print-architecture)"; do
    [ "$(dpkg-deb -f "$source" "${field%%:*}")" = "${field#*:}" ] || fail "control field ${field%%:*} is not ${field#*:}"
  done
  [ -n "$(dpkg-deb -f "$source" Maintainer)" ] || fail "no Maintainer field"
  # The dependencies come from the programs' libraries (dpkg-shlibdeps).
  depends=$(dpkg-deb -f "$source" Depends)
  for library in libc6 libtiff6 libcfitsio libturbojpeg0 libtbb12 libqt6widgets6; do
    case "$depends" in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
  done
  outside=$(dpkg-deb -c "$source" | awk '{print $6}' | grep -v -E '^\./(usr/?)?$' | grep -v '^\./usr/\(bin\|share\|lib\)/' || true)
  [ -z "$outside" ] || fail "files outside /usr/bin, /usr/share and /usr/lib: $outside"
  case "$outside$(dpkg-deb -c "$source")" in *usr/local*) fail "the package installs under /usr/local" ;; esac
fi
[ -n "$version" ] || fail "no version"
usr="$root/usr"

expected=(bin/zelor-cli share/zelor/help/en.html share/man/man1/zelor-cli.1.gz)
if [ $cli_only -eq 0 ]; then
  expected+=(bin/zelor share/applications/zelor.desktop share/icons/hicolor/scalable/apps/zelor.svg
             share/metainfo/org.kestrova.zelor.metainfo.xml share/mime/packages/zelor.xml
             share/man/man1/zelor.1.gz)
fi
if [ $python -eq 1 ]; then
  expected+=(lib/python3/dist-packages/zelor/__init__.py lib/python3/dist-packages/zelor/dask.py)
fi
for file in "${expected[@]}"; do
  [ -f "$usr/$file" ] || fail "$file is not installed"
done
[ $failures -eq 0 ] || { echo "check-install: $failures failures" >&2; exit 1; }

# The programs find every library.
for program in "$usr"/bin/*; do
  missing=$(ldd "$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$(basename "$program") lacks libraries: $missing"
done

# The command-line tool runs from its installed place (in a folder of its own, which it may
# write its scratch files to).
mkdir "$work/run"
cd "$work/run"
cli="$usr/bin/zelor-cli"
title=$("$cli" --version) || fail "zelor-cli --version failed"
[ "$title" = "Kestrova ZELOR $version" ] || [ "$title" = "Kestrova ZELOR $version beta" ] ||
  fail "zelor-cli --version says '$title', the package is $version"
"$cli" --help >"$work/help.txt" || fail "zelor-cli --help failed"
grep -q '^Usage: zelor-cli' "$work/help.txt" || fail "zelor-cli --help has no usage line"
commands=$(sed -n '/^Subcommands:/,$p' "$work/help.txt" | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p')
[ -n "$commands" ] || fail "zelor-cli --help lists no commands"
for command in $commands; do
  "$cli" "$command" --help >>"$work/help.txt" || fail "zelor-cli $command --help failed"
done
"$cli" denoise "$here/samples/hubble_deep_field.jpg" -o denoised.tif --quiet >"$work/denoise.txt" ||
  fail "zelor-cli denoise failed"
grep -q '^Processed ' "$work/denoise.txt" || fail "zelor-cli denoise printed no Processed line"

# The Python module imports from its installed place with Debian's python3, the current folder
# holding no copy of it, and runs the engine.
if [ $python -eq 1 ]; then
  PYTHONPATH="$usr/lib/python3/dist-packages" /usr/bin/python3 -c "
import numpy, zelor
assert zelor.__file__.startswith('$usr/lib/python3/dist-packages/zelor/'), zelor.__file__
image = numpy.random.default_rng(1).normal(1000, 30, (64, 64)).astype(numpy.float32)
assert zelor.denoise(image, auto=True).std() < image.std()
" || fail "python3 cannot import and run the installed zelor"
fi

# The installed program finds the installed help, whatever the current folder.
cp "$probe" "$usr/bin/zelor-help-probe"
found=$("$usr/bin/zelor-help-probe")
rm "$usr/bin/zelor-help-probe"
[ "$(realpath -m "$found")" = "$(realpath "$usr/share/zelor/help/en.html")" ] ||
  fail "the installed program looks for its help at $found"
for picture in $(grep -o -E '(src|href)="[^"#:]+"' "$usr/share/zelor/help/en.html" | sed 's/^[a-z]*="\(.*\)"$/\1/'); do
  [ -f "$usr/share/zelor/help/$picture" ] || fail "the help's $picture is not installed"
done

# Manual pages: no warnings, and zelor-cli's lists every option its --help texts name.
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$( { man --warnings -P cat -l "$page" >/dev/null; } 2>&1)
  [ -z "$warnings" ] || fail "man warns about $(basename "$page"): $warnings"
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $(basename "$page"): $warnings"
done
MANWIDTH=1000 man -P cat -l "$usr/share/man/man1/zelor-cli.1.gz" 2>/dev/null >"$work/man.txt"
for option in $(grep -o -E -- '(^| |,)--?[a-z][a-z0-9-]*' "$work/help.txt" | sed 's/^[ ,]*//' | sort -u); do
  grep -q -F -- "$option" "$work/man.txt" || fail "the manual page of zelor-cli lacks $option"
done
for command in $commands; do
  grep -q -E "^   $command\$" "$work/man.txt" || fail "the manual page of zelor-cli lacks the command $command"
done

if [ $cli_only -eq 0 ]; then
  desktop="$usr/share/applications/zelor.desktop"
  desktop-file-validate "$desktop" >"$work/desktop.txt" 2>&1 || fail "desktop-file-validate: $(cat "$work/desktop.txt")"
  grep -q -v ': hint: ' "$work/desktop.txt" && fail "desktop-file-validate: $(cat "$work/desktop.txt")"
  exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  [ -x "$usr/bin/$exec_line" ] || fail "the desktop entry runs $exec_line, which is not installed"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  compgen -G "$usr/share/icons/hicolor/*/apps/$icon.*" >/dev/null || fail "the desktop entry's icon $icon is not installed"
  mime=$(sed -n 's/^MimeType=//p' "$desktop")
  for type in image/tiff image/fits application/fits image/bmp image/jpeg image/x-xisf; do
    case ";$mime" in *";$type;"*) ;; *) fail "the desktop entry lacks the media type $type" ;; esac
  done

  metainfo="$usr/share/metainfo/org.kestrova.zelor.metainfo.xml"
  appstreamcli validate --no-net "$metainfo" >"$work/metainfo.txt" 2>&1 ||
    fail "appstreamcli validate: $(cat "$work/metainfo.txt")"
  launchable=$(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' "$metainfo")
  [ -f "$usr/share/applications/$launchable" ] || fail "the metainfo launches $launchable, which is not installed"
  for type in $(echo "$mime" | tr ';' ' '); do
    grep -q "<mediatype>$type</mediatype>" "$metainfo" || fail "the metainfo lacks the media type $type"
  done

  # The media types build into a MIME database, XISF files among them.
  cp -r "$usr/share/mime" "$work/mime"
  update-mime-database "$work/mime" 2>"$work/mime.txt" || fail "update-mime-database: $(cat "$work/mime.txt")"
  grep -q '^[0-9]*:image/x-xisf:\*\.xisf$' "$work/mime/globs2" || fail "the MIME database does not know *.xisf"

  # The installed application starts and keeps running until it is stopped.
  mkdir -m 700 "$work/home"
  HOME="$work/home" XDG_RUNTIME_DIR="$work/home" QT_QPA_PLATFORM=offscreen "$usr/bin/zelor" &
  application=$!
  sleep 1
  if kill -0 "$application" 2>/dev/null; then
    kill -TERM "$application"
    wait "$application" || true
  else
    wait "$application" && status=0 || status=$?
    fail "the installed zelor ended at start-up (status $status)"
  fi
fi

if [ $failures -ne 0 ]; then
  echo "check-install: $failures failures" >&2
  exit 1
fi
echo "check-install: ZELOR $version installed under a fresh root works"
