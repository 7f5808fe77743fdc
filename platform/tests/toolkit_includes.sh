#!/usr/bin/env bash
# Fails when a source file outside the platform's own files includes a
# desktop library's header (GTK, GDK, WebKit, libsecret, GLib, GObject, GIO,
# Ayatana, dbusmenu) or a header that does (a *_linux.hpp, the GLib handles).
# The platform's own files are those under platform/ and those named
# *_linux.*; a few tests and benchmarks drive a real desktop and are listed
# below with their reason.
#
#   toolkit_includes.sh SOURCE_DIR
set -euo pipefail
cd "$1"

# Test and benchmark programs that need the toolkit itself.
allowed=(
  app/tests/color_scheme_probe.cpp      # runs the colour-scheme source on GTK's main loop
  app/tests/shell_test_main.cpp         # the test hooks drive the GTK window
  bench/baseline_webview.cpp            # the baseline: a bare GTK + WebKitGTK window
  bench/render_webview.cpp              # the render benchmark's own WebKitGTK window
  bench/render_collect_extension.cpp    # a WebKit web extension of that benchmark
  bench/tray_menu_bench.cpp             # drains the status item's D-Bus export from GTK's loop
  store/tests/vault_test.cpp            # writes keychain items behind the vault, through libsecret
  tray/tests/tray_probe.cpp             # hosts the real status item on GTK's main loop
)

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  files=$(find . -path ./build -prune -o -path ./ui/node_modules -prune -o \
    -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
    -print | sed 's|^\./||')
fi

headers='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'
headers+='(gtk/|gdk/|gdk-pixbuf/|webkit2/|webkit/|JavaScriptCore/|jsc/|libsecret/|glib[./-]|glib/'
headers+='|gobject/|gio/|gmodule|libayatana-appindicator|libdbusmenu-|[^">]*_linux\.hpp'
headers+='|platform/glib_handles\.hpp)'

# file:line:text for every such include, then those of platform files and
# of the allowed programs dropped.
matches=$(xargs -d '\n' grep -nE "$headers" <<<"$files" || true)
found=$(grep -vE '^(platform/[^:]*|[^:]*_linux\.[a-z]+):' <<<"$matches" |
  grep -vF -f <(printf '%s:\n' "${allowed[@]}") || true)

if [[ -n "$found" ]]; then
  echo "$found"
  echo "only platform files (platform/, *_linux.*) may include the headers above" >&2
  exit 1
fi
echo "no desktop library header outside the platform files"
