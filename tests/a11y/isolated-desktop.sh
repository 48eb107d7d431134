#!/usr/bin/env bash
# Runs a command on a desktop of its own: an X server (Xvfb), a session bus and the
# accessibility bus, with HOME and the XDG folders inside WORK, so that no display, bus or
# folder of the user's is used or changed. It ends when the command ends; run it in a process
# group of its own (setsid) to end everything it started.
#
#   isolated-desktop.sh WORK SCREEN COMMAND [ARG...]     SCREEN as Xvfb takes it: 1600x1000x24
#
# The accessibility bus logs to WORK/atspi.log, the X server to WORK/xvfb.log.
set -u
work=$1 screen=$2
shift 2
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_STATE_HOME=$work/home/.local/state XDG_CACHE_HOME=$work/home/.cache
export XDG_RUNTIME_DIR=$work/runtime
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY QT_QPA_PLATFORM
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE

# Xvfb writes its display number to fd 3 once it accepts clients.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
for _ in $(seq 1 300); do
    [ -s "$work/display" ] && break
    kill -0 $! 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
exec dbus-run-session -- bash -c '
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$0/atspi.log" 2>&1 &
    exec "$@"
' "$work" "$@"
