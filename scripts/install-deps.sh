#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Idempotent: on a
# ready machine it checks and returns in seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

debian_packages=(
  build-essential cmake pkg-config ninja-build
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libsecret-1-dev libcurl4-openssl-dev nlohmann-json3-dev libasio-dev
  libsodium-dev libarchive-dev libssl-dev libidn2-dev libsimdjson-dev zlib1g-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  gnome-keyring libsecret-tools dbus dbus-x11 xvfb xauth xdotool x11-utils wmctrl imagemagick librsvg2-bin minisign strace
  python3 python3-gi python3-pytest gir1.2-glib-2.0 openssl
  nodejs npm chromium
)

sudo_if_needed() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for p in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# Node and npm may come from the machine image rather than Debian: accept
# any working node/npm on PATH instead of Debian's.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do
    case "$p" in nodejs|npm) ;; *) filtered+=("$p") ;; esac
  done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_if_needed apt-get update -q
  sudo_if_needed env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's own packages, pinned by its lockfile.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.install-stamp"
  if [ ! -f "$stamp" ] || [ "$here/ui/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
