#!/usr/bin/env bash
# Runs a command on a real X desktop of its own, as a user sees the program: Xvfb with the
# openbox window manager, a D-Bus session and the accessibility bus that screen readers use,
# Qt's accessibility switched on. The offscreen platform of the widget tests shows neither
# window placement nor what the accessibility tree tells a screen reader.
#
#   scripts/desktop-session.sh COMMAND [ARGS...]
#
# Inside, xdotool drives the keyboard and mouse, `import -window root shot.png` takes a
# screenshot and `scripts/atspi-tree.py zelor` prints the program's accessibility tree.
# DISPLAY_NUMBER chooses the display (99).
set -euo pipefail

need=()
for p in xvfb openbox dbus-x11 at-spi2-core python3-pyatspi xdotool imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

export DISPLAY=":${DISPLAY_NUMBER:-99}"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  export XDG_RUNTIME_DIR
fi
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb ${DBUS_SESSION_BUS_PID:-} 2>/dev/null || true' EXIT
for _ in $(seq 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
eval "$(dbus-launch --sh-syntax)"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
openbox >/dev/null 2>&1 &
sleep 1
"$@"
