#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Idempotent: on a
# ready machine it checks and returns in seconds.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

debian_packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libsecret-1-dev libcurl4-openssl-dev nlohmann-json3-dev libasio-dev
  libsodium-dev libarchive-dev libidn2-dev libsimdjson-dev zlib1g-dev libx11-dev
  libgtest-dev libbenchmark-dev python3-pytest clang-format clang-tidy-16
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev llvm-16
  gnome-keyring libsecret-tools dbus xvfb xauth xdotool x11-utils imagemagick librsvg2-bin minisign strace
  weston xdg-desktop-portal xdg-desktop-portal-gtk
  python3 python3-gi gir1.2-glib-2.0 openssl python3-pyatspi at-spi2-core
  dpkg-dev file desktop-file-utils appstream lintian openbox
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

# The page's toolchain needs Node 18.19 or newer (Debian 12's own is 18.20);
# ui/.npmrc makes npm ci refuse packages whose engines do not accept it.
minimum_node=18.19
node_version=$(node -p 'process.versions.node' 2>/dev/null || true)
if [ -z "$node_version" ]; then
  echo "install-deps: no working 'node' on PATH; install Debian's nodejs package (apt-get install nodejs npm)." >&2
  exit 1
fi
if ! printf '%s\n%s\n' "$minimum_node" "$node_version" | sort -V -C; then
  echo "install-deps: the page needs Node $minimum_node or newer, but 'node' on PATH ($(command -v node)) is $node_version." >&2
  echo "install-deps: install Debian 12's nodejs (18.20) or put a newer Node first on PATH, then run this again." >&2
  exit 1
fi

# The page's own packages, pinned by its lockfile; the only place npm ci runs.
if [ -f "$here/ui/package-lock.json" ]; then
  stamp="$here/ui/node_modules/.install-stamp"
  if [ ! -f "$stamp" ] || [ "$here/ui/package-lock.json" -nt "$stamp" ]; then
    (cd "$here/ui" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$stamp"
  fi
fi
