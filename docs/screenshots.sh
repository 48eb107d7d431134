#!/usr/bin/env bash
# Takes pictures of the six pages of `tq6config --simulate`, at the normal scale and at twice
# it (QT_SCALE_FACTOR=2), into docs/screenshots/: radio-1x.png ... firmware-2x.png, each
# cropped to the window. Builds nothing: run it after a build.
#
#   docs/screenshots.sh [TQ6CONFIG] [OUTDIR]
#
# TQ6CONFIG defaults to build/bin/tq6config (with tq6-sim beside it), OUTDIR to
# docs/screenshots. The window runs on a virtual X server without a window manager (so the
# pictures have no title bar) and with a fresh simulated controller; the pages are chosen
# through the accessibility bus, as the a11y_atspi test does. Needs the Debian packages xvfb,
# dbus, at-spi2-core, python3-pyatspi and python3-xlib; the pictures are written by Python
# itself, without an imaging program.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$top/build/bin/tq6config}")
outdir=$(realpath -m "${2:-$top/docs/screenshots}")
python=/usr/bin/python3

if [ ! -x "$tool" ] || [ ! -x "$(dirname "$tool")/tq6-sim" ]; then
    echo "screenshots: $tool or tq6-sim beside it is not built" >&2
    exit 1
fi
for need in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$need" >/dev/null 2>&1 || {
        echo "screenshots: $need is missing; apt-get install -y xvfb dbus at-spi2-core" \
            "python3-pyatspi python3-xlib" >&2
        exit 1
    }
done
"$python" -c 'import pyatspi, Xlib' 2>/dev/null || {
    echo "screenshots: apt-get install -y python3-pyatspi python3-xlib" >&2
    exit 1
}
mkdir -p "$outdir"

work=$(mktemp -d "${TMPDIR:-/tmp}/tq6-shots.XXXXXX")
group=
cleanup() {
    if [ -n "$group" ]; then
        kill -TERM -- "-$group" 2>/dev/null || true
        for _ in $(seq 1 50); do
            kill -0 -- "-$group" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL -- "-$group" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

cat >"$work/shoot.py" <<'EOF'
import os, struct, subprocess, sys, time, zlib
import pyatspi
from Xlib import X
from Xlib import display as xdisplay

tool, outdir, scale, work = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
PAGES = [("Radio", "radio"), ("Names", "names"), ("Assign Antennas", "antennas"),
         ("Relays", "relays"), ("Segments", "segments"), ("Firmware", "firmware")]


def wait_for(what, predicate, timeout=60):
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = predicate()
        except Exception:
            value = None  # an object that went away meanwhile
        if value:
            return value
        if time.monotonic() > deadline:
            sys.exit("screenshots: timed out waiting for " + what)
        time.sleep(0.05)


def walk(o):
    yield o
    for c in o:
        if c is not None:
            yield from walk(c)


def png(path, width, height, bgrx):
    rows = b"".join(b"\0" + bytes(v for i in range(y * width * 4, (y + 1) * width * 4, 4)
                                  for v in (bgrx[i + 2], bgrx[i + 1], bgrx[i]))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


env = dict(os.environ, QT_ACCESSIBILITY="1", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
           QT_QPA_PLATFORM="xcb", QT_SCALE_FACTOR=scale)
proc = subprocess.Popen([tool, "--simulate"], env=env, stdin=subprocess.DEVNULL,
                        stdout=open(os.path.join(work, "tool-%s.out" % scale), "wb"),
                        stderr=subprocess.STDOUT)
app = wait_for("the tool on the accessibility bus", lambda: next(
    (a for a in pyatspi.Registry.getDesktop(0) if a and a.get_process_id() == proc.pid), None))
frame = wait_for("the window", lambda: next((c for c in app if c and c.getRoleName() == "frame"),
                                            None))
led = wait_for("the Connection box", lambda: next(
    o for o in walk(frame) if o.getRoleName() == "panel" and o.name == "Connection")[0])
wait_for('"Connected"', lambda: led.name == "Connected")

dpy = xdisplay.Display()
root = dpy.screen().root
pid_atom = dpy.intern_atom("_NET_WM_PID")


def tool_window():
    for w in root.query_tree().children:
        prop = w.get_full_property(pid_atom, X.AnyPropertyType)
        if prop and prop.value[0] == proc.pid and w.get_attributes().map_state == X.IsViewable:
            return w
    return None


window = wait_for("the X window", tool_window)
window.set_input_focus(X.RevertToParent, X.CurrentTime)
dpy.sync()
wait_for("the window to be active", lambda: frame.getState().contains(pyatspi.STATE_ACTIVE))

# List entries come and go while the pages load; a search that meets a vanished one retries.
tablist = wait_for("the page tabs", lambda: next(
    o for o in walk(frame) if o.getRoleName() == "page tab list"))
tabs = [t for t in tablist if t.getRoleName() == "page tab"]
stack = next(c for c in tablist.parent if c.getRoleName() == "layered pane")
pages = [p for p in stack]


def grab():
    geometry = window.get_geometry()
    image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    return geometry.width, geometry.height, bytes(image.data)


def settled():
    # Alike twice, with a call to the tool between: repainting is over.
    first = grab()
    frame.getState()
    second = grab()
    return second if first == second else None


for index, (title, slug) in enumerate(PAGES):
    tab = tabs[index]
    assert tab.name == title, (tab.name, title)
    action = tab.queryAction()
    action.doAction(next(i for i in range(action.nActions) if action.getName(i).lower() == "press"))
    wait_for("page " + title, lambda: pages[index].getState().contains(pyatspi.STATE_SHOWING))
    width, height, data = wait_for("page %s to be painted" % title, settled)
    path = os.path.join(outdir, "%s-%sx.png" % (slug, scale))
    png(path, width, height, data)
    print("%s (%dx%d)" % (path, width, height))
proc.terminate()
proc.wait(30)
EOF

# Both scales on one desktop of their own, ended as a group if it takes too long.
setsid timeout --kill-after=10 600 "$top/tests/a11y/isolated-desktop.sh" "$work" 2600x1400x24 \
    bash -c 'for scale in 1 2; do "$0" "$1/shoot.py" "$2" "$3" "$scale" "$1" || exit 1; done' \
    "$python" "$work" "$tool" "$outdir" 2> >(grep -v "fd limit" >&2) &
group=$!
wait "$group"
