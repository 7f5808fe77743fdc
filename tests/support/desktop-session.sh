#!/usr/bin/env bash
# Runs a command inside a private desktop session, so tests never touch the
# user's own session bus, keyring or display:
#
#   desktop-session.sh [--display | --wayland] [--keyring] -- CMD [ARGS…]
#
#   --display  a private X server (Xvfb, 1280x1000x24); it never resets, since
#              a reset after its last client leaves refuses connections for a
#              moment, and a test starting the next program then finds no display
#   --wayland  a private Wayland compositor instead (weston's headless backend,
#              1280x1000, software rendering, its screenshot protocol on); GTK
#              programs use its Wayland backend and see no X server
#   --keyring  a real Secret Service (gnome-keyring-daemon), unlocked
#
# Always a private D-Bus session bus with no activatable services, a fresh
# HOME and XDG directories that are removed afterwards.
set -euo pipefail

display=0 wayland=0 keyring=0
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1 ;;
    --wayland) wayland=1 ;;
    --keyring) keyring=1 ;;
    --) shift; break ;;
    *) echo "desktop-session.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
usage="usage: desktop-session.sh [--display | --wayland] [--keyring] -- CMD [ARGS…]"
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
[ $((display + wayland)) -le 1 ] || { echo "$usage" >&2; exit 2; }

# Descriptors inherited from the caller (the suite's lock, held by the test
# runner) are not handed on: a daemon started here that outlived the session
# would hold them open for good. (255 is the shell's own script.)
for fd in /proc/$$/fd/*; do
  fd=${fd##*/}
  if [ "$fd" -gt 2 ] && [ "$fd" -ne 255 ]; then eval "exec $fd>&-"; fi 2>/dev/null || true
done

root=$(mktemp -d /tmp/dorv-session.XXXXXX)

# Whatever the session started and left running (a daemon that detached,
# a program a killed test did not end) is ended with it: every process of
# ours whose environment names this session's runtime folder.
end_session() {
  local entry pid vars
  for entry in /proc/[0-9]*/environ; do
    pid=${entry#/proc/}; pid=${pid%/environ}
    [ "$pid" != $$ ] || continue
    mapfile -d '' vars 2>/dev/null <"$entry" || continue
    case " ${vars[*]} " in
      *" XDG_RUNTIME_DIR=$root/runtime "*) kill -KILL "$pid" 2>/dev/null || true ;;
    esac
  done
  rm -rf "$root"
}
trap end_session EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP
mkdir -p "$root/home" "$root/runtime" "$root/services" "$root/config" "$root/data"
chmod 700 "$root/runtime"
cat >"$root/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$root/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_CONFIG_HOME="$root/config" \
  XDG_DATA_HOME="$root/data" NO_AT_BRIDGE=1 GTK_A11Y=none
unset DBUS_SESSION_BUS_ADDRESS
unset DORV_DISPLAY_SERVER
if [ $display -eq 1 ]; then
  unset WAYLAND_DISPLAY
  export DORV_DISPLAY_SERVER=x11
elif [ $wayland -eq 1 ]; then
  unset DISPLAY
  export DORV_DISPLAY_SERVER=wayland GDK_BACKEND=wayland WAYLAND_DISPLAY=wayland-dorv
  # The compositor lives in the session's runtime folder, which ends it with
  # the session; it is up once its socket is there.
  weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --width=1280 --height=1000 \
    --use-pixman --debug --idle-time=0 --log="$root/weston.log" </dev/null >/dev/null 2>&1 &
  disown
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
  done
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] || { echo "desktop-session.sh: weston did not start" >&2; cat "$root/weston.log" >&2; exit 1; }
else
  unset DISPLAY WAYLAND_DISPLAY
fi

# The keyring stays in the foreground as this shell's child, so that it ends
# with the session rather than detaching from it.
inner='set -e
if [ "$DORV_SESSION_KEYRING" = 1 ]; then
  printf "dorv-test" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  trap "kill $keyring 2>/dev/null; wait $keyring 2>/dev/null || true" EXIT
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    kill -0 $keyring 2>/dev/null || { echo "desktop-session.sh: the keyring did not start" >&2; exit 1; }
    sleep 0.1
  done
fi
"$@"'

export DORV_SESSION_KEYRING=$keyring
if [ $display -eq 1 ]; then
  xvfb-run -a -s "-screen 0 1280x1000x24 -nolisten tcp -noreset" \
    dbus-run-session --config-file="$root/bus.conf" -- bash -c "$inner" bash "$@"
else
  dbus-run-session --config-file="$root/bus.conf" -- bash -c "$inner" bash "$@"
fi
