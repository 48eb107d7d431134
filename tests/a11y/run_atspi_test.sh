#!/usr/bin/env bash
# Runs atspi_test.py against the real window: a virtual X server, a private D-Bus session bus
# and the AT-SPI accessibility bus, all started here and all ended here, also on failure or
# time-out.
#
#   run_atspi_test.sh TQ6CONFIG OUTDIR [SECONDS]
#
# TQ6CONFIG is the built tool (tq6-sim beside it); OUTDIR receives the listing of every page's
# controls (a11y-controls.txt) and pictures of failed focus checks. SECONDS bounds the whole run
# (default 300). Needs the Debian packages xvfb, dbus, at-spi2-core, python3-pyatspi and
# python3-xlib (in debian-packages.txt); without them the test fails and says what to install.
set -uo pipefail

if [ $# -lt 2 ]; then
    echo "usage: $0 TQ6CONFIG OUTDIR [SECONDS]" >&2
    exit 2
fi
tool=$1
outdir=$2
limit=${3:-300}
here=$(cd "$(dirname "$0")" && pwd)
# Debian's interpreter: pyatspi and Xlib come as its packages, whatever python3 the PATH finds.
python=/usr/bin/python3

missing=()
command -v Xvfb >/dev/null 2>&1 || missing+=(xvfb)
command -v dbus-run-session >/dev/null 2>&1 || missing+=(dbus)
[ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi2-core)
if [ ! -x "$python" ]; then
    missing+=(python3 python3-pyatspi python3-xlib)
else
    "$python" -c 'import pyatspi' >/dev/null 2>&1 || missing+=(python3-pyatspi)
    "$python" -c 'import Xlib.ext.xtest' >/dev/null 2>&1 || missing+=(python3-xlib)
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "a11y_atspi: FAILED: cannot drive the window through the accessibility bus;" \
        "missing: ${missing[*]}." >&2
    echo "Install them with: apt-get install -y ${missing[*]}" \
        "(all are in debian-packages.txt)." >&2
    exit 1
fi
for program in "$tool" "$(dirname "$tool")/tq6-sim"; do
    if [ ! -x "$program" ]; then
        echo "a11y_atspi: FAILED: $program is not built; build tq6config and tq6-sim." >&2
        exit 1
    fi
done
mkdir -p "$outdir"

work=$(mktemp -d "${TMPDIR:-/tmp}/tq6-a11y.XXXXXX")
group=
cleanup() {
    # Everything started here runs in one process group: end it, then whatever still lingers.
    if [ -n "$group" ]; then
        kill -TERM -- "-$group" 2>/dev/null
        for _ in $(seq 1 50); do
            kill -0 -- "-$group" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$group" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# The inner part, in a session (and process group) of its own: the X server, the session bus,
# the accessibility bus and the tool with its simulator are all in that group. timeout ends
# the group if the bound is reached.
setsid timeout --kill-after=10 "$limit" "$here/isolated-desktop.sh" "$work" 1600x1000x24 \
    "$python" "$here/atspi_test.py" --tool "$tool" --out "$outdir" --work "$work" &
group=$!
wait "$group"
status=$?
if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "a11y_atspi: FAILED: not finished within $limit s; everything it started was ended." >&2
    status=1
fi
exit "$status"
