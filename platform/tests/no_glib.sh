#!/usr/bin/env bash
# Fails when a program linked from the portable libraries alone records a
# dependency on GLib or anything built on it (GObject, GIO, libsecret, GTK).
set -euo pipefail
program=$1
"$program"
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed"
if grep -E '^lib(glib|gobject|gio|gmodule|secret|gtk|gdk)-' <<<"$needed"; then
  echo "the portable libraries link the libraries above" >&2
  exit 1
fi
