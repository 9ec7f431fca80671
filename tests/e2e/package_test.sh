#!/usr/bin/env bash
# The Debian package as a user meets it.
#   package_test.sh lint BUILD SOURCE     lintian, the AppStream and desktop-entry validators, and
#                                         the same files as scripts/install-desktop installs
#   package_test.sh install BUILD SOURCE  apt-get install, run, purge: only where asked (CI=true or
#                                         QB_PACKAGE_TEST=1), since it changes the machine
# Exit status 77 is a skip.
set -euo pipefail
mode=$1
build=$2
source=$3
deb=$(ls "$build"/quillabrenta_*.deb 2>/dev/null | head -n 1 || true)
missing() {
  echo "$1"
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  exit 77
}
[ -n "$deb" ] || missing "no package in $build: scripts/package makes it"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case "$mode" in
lint)
  for tool in lintian appstreamcli desktop-file-validate; do
    command -v "$tool" >/dev/null || missing "$tool is not installed (scripts/install-deps)"
  done
  lintian --fail-on error --suppress-tags running-with-root-privileges "$deb" 2>&1 |
    grep -v "running with root privileges" || true
  lintian --fail-on error "$deb" >/dev/null 2>&1 || { echo "lintian reports errors"; exit 1; }
  appstreamcli validate --no-net "$source/data/io.quillabrenta.capture.metainfo.xml"
  dpkg-deb -x "$deb" "$work/package"
  desktop-file-validate "$work/package/usr/share/applications/quillabrenta-capture.desktop"
  # One user's installation holds the same files, under ~/.local instead of /usr.
  HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
    QB_BUILD_DIR="$build" QB_PREFIX="$work/home/.local" "$source/scripts/install-desktop" >/dev/null
  (cd "$work/package/usr" && find . -type f | grep -v '^./share/doc/' | sed 's/\.gz$//' | sort) \
    >"$work/package.txt"
  (cd "$work/home/.local" && find . -type f -not -path './share/applications/mimeapps.list' \
     -not -path './share/applications/mimeinfo.cache' | sort) >"$work/user.txt"
  diff "$work/package.txt" "$work/user.txt" || { echo "install-desktop installs other files"; exit 1; }
  ;;
install)
  if [ "${CI:-}" != "true" ] && [ "${QB_PACKAGE_TEST:-}" != "1" ]; then
    echo "installs a package on this machine: only with CI=true or QB_PACKAGE_TEST=1"
    exit 77
  fi
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$(realpath "$deb")" >/dev/null
  files=$(dpkg -L quillabrenta | while read -r f; do [ -f "$f" ] && echo "$f"; done)
  [ "$(/usr/bin/quillabrenta --version)" = "quillabrenta 1.0.0" ] || { echo "wrong version"; exit 1; }

  export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
  export XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XDG_DATA_DIRS
  handler=$(xdg-mime query default x-scheme-handler/quillabrenta-capture)
  [ "$handler" = "quillabrenta-capture.desktop" ] || { echo "the link handler is '$handler'"; exit 1; }

  # Headless, on the bundled sample library: it takes its baseline, then quits on SIGTERM.
  QUILLABRENTA_LIBRARY="$source/samples/Library.xml" /usr/bin/quillabrenta 2>"$work/stderr.txt" &
  app=$!
  runtime="$XDG_DATA_HOME/QuillabrentaCapture/capture-runtime.json"
  for _ in $(seq 150); do
    grep -q '"lastSuccessfulScanAt"' "$runtime" 2>/dev/null && break
    sleep 0.2
  done
  grep -q '"lastSuccessfulScanAt"' "$runtime" || { echo "no baseline"; cat "$work/stderr.txt"; exit 1; }
  # It ends at once (its state is safe at any moment), as the signal's default has it.
  kill -TERM "$app"
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then echo "still running after SIGTERM"; kill -KILL "$app"; exit 1; fi
  status=0
  wait "$app" || status=$?
  [ "$status" -eq 0 ] || [ "$status" -eq 143 ] || { echo "ended with $status on SIGTERM"; exit 1; }

  DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq quillabrenta >/dev/null
  if dpkg -s quillabrenta >/dev/null 2>&1; then echo "still installed"; exit 1; fi
  left=""
  for f in $files; do [ -e "$f" ] && left="$left $f"; done
  [ -z "$left" ] || { echo "left behind:$left"; exit 1; }
  ;;
esac
echo "ok"
