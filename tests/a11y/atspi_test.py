#!/usr/bin/python3
"""Drives tq6config's real window through the AT-SPI accessibility bus, as a screen reader or
another assistive tool does, and checks what each control exposes there.

Started by run_atspi_test.sh, which provides the X server, the session bus and the
accessibility bus. It starts `tq6config --simulate`, waits until the tool logs "Connected to",
then, page by page, lists every control's role and names (a11y-controls.txt in --out) and
checks that:
  - every interactive control has a name a person can understand, as a screen reader finds
    it (a field's or combo box's label first, else its own name), and buttons' names are
    unique within a page;
  - group boxes inside a page announce their own titles;
  - the link indicator ("Connected"), the port label ("Using /dev/pts/N") and the status
    bar's firmware version expose their changing texts as their names;
  - a relay panel's "Press" toggles it without opening the rename dialog, a check box's
    action changes its state, text typed through EditableText lands where the operator
    types, and a button's action has its effect on the controller;
  - every interactive control can take focus, and the custom ones draw it visibly.
Exits non-zero, listing every failure, if anything is wrong.
"""

import argparse
import os
import re
import subprocess
import sys
import time
import traceback

import pyatspi
from gi.repository import GLib
from Xlib import X, XK
from Xlib import display as xdisplay
from Xlib.ext import xtest

# Generous: the machine may be busy, and the sanitizer build is slow.
TIMEOUT = 30.0
POLL = 0.05

PAGES = ["Radio", "Names", "Assign Antennas", "Relays", "Segments", "Firmware"]
# Group boxes inside each page and the names they must announce.
INNER_GROUPS = {
    "Radio": ["Radio Setup", "Options"],
    "Relays": ["Band", "Relays"],
    "Firmware": ["Firmware File"],
}
INTERACTIVE = {
    "push button", "toggle button", "check box", "radio button", "combo box", "spin button",
    "text", "entry", "password text", "list", "list box", "page tab", "slider",
}
# Controls of the program's own making, whose focus must show: relay panels painted by hand,
# read-only fields that open a dialog.
CUSTOM_FOCUS = {
    "Relays": lambda o: role(o) == "push button" and o.name.startswith("Relay "),
    "Names": lambda o: role(o) == "text" and re.fullmatch(r"Antenna \d name", o.name),
    "Segments": lambda o: role(o) == "text" and o.name.startswith("Upper limit for "),
}


class TestError(Exception):
    pass


failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def check(condition, message):
    if not condition:
        fail(message)
    return condition


def wait_for(what, predicate, timeout=TIMEOUT):
    """Polls predicate until it returns something true; raises TestError after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TestError("timed out after %d s waiting for %s" % (timeout, what))
        time.sleep(POLL)


# ------------------------------------------------------------------ the accessible tree


def role(o):
    return o.getRoleName()


def has_state(o, state):
    return o.getState().contains(state)


def children(o):
    return [c for c in o if c is not None]


def alive(o):
    """Whether o still exists: list entries come and go as their lists are filled."""
    try:
        o.getRoleName()
        return True
    except GLib.GError:
        return False


def walk(o, into_combos=True):
    try:
        kids = [] if not into_combos and role(o) == "combo box" else children(o)
    except GLib.GError:
        return  # gone meanwhile
    yield o
    for c in kids:
        yield from walk(c, into_combos)


def is_ancestor(candidate, o):
    p = o.parent
    while p is not None:
        if p == candidate:
            return True
        p = p.parent
    return False


def labels_of(o):
    """The labels a screen reader names o by: label-role targets of its labelled-by relations,
    not the group boxes around it."""
    names = []
    for relation in o.getRelationSet():
        if relation.getRelationType() != pyatspi.RELATION_LABELLED_BY:
            continue
        for i in range(relation.getNTargets()):
            target = relation.getTarget(i)
            if target is not None and role(target) == "label" and not is_ancestor(target, o):
                names.append(target.name.strip())
    return names


def announced_name(o):
    """What a screen reader announces o as: its labels, or else its own name. On Linux a combo
    box's own name is its current entry, so only labels (or a description) name it."""
    labels = [n for n in labels_of(o) if n]
    if labels:
        return " ".join(labels)
    if role(o) == "combo box":
        return o.description.strip()
    return o.name.strip()


def human_readable(text):
    return re.search(r"[A-Za-z]{2,}", text) is not None


def action_index(o, *names):
    try:
        action = o.queryAction()
    except NotImplementedError:
        raise TestError("%s %r has no action interface" % (role(o), o.name))
    wanted = [n.lower() for n in names]
    for i in range(action.nActions):
        if action.getName(i).lower() in wanted:
            return action, i
    available = [action.getName(i) for i in range(action.nActions)]
    raise TestError("%s %r has no %s action (it has %s)" % (role(o), o.name, "/".join(names),
                                                          available))


def do_action(o, *names):
    action, i = action_index(o, *names)
    if not action.doAction(i):
        raise TestError("%s %r refused its %s action" % (role(o), o.name, action.getName(i)))


def text_of(o):
    t = o.queryText()
    return t.getText(0, -1)


# ------------------------------------------------------------------ the X side


class Screen:
    def __init__(self):
        self.dpy = xdisplay.Display()
        self.root = self.dpy.screen().root
        self.pid_atom = self.dpy.intern_atom("_NET_WM_PID")

    def window_of(self, pid):
        for w in self.root.query_tree().children:
            prop = w.get_full_property(self.pid_atom, X.AnyPropertyType)
            if prop and prop.value[0] == pid and w.get_attributes().map_state == X.IsViewable:
                return w
        return None

    def focus(self, window):
        # No window manager here: give the window the keyboard as one would.
        window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.dpy.sync()

    def key(self, name, shift=False):
        code = self.dpy.keysym_to_keycode(XK.string_to_keysym(name))
        shift_code = self.dpy.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
        if shift:
            xtest.fake_input(self.dpy, X.KeyPress, shift_code)
        xtest.fake_input(self.dpy, X.KeyPress, code)
        xtest.fake_input(self.dpy, X.KeyRelease, code)
        if shift:
            xtest.fake_input(self.dpy, X.KeyRelease, shift_code)
        self.dpy.sync()

    def grab(self, o):
        x, y, w, h = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if w <= 0 or h <= 0:
            raise TestError("%s %r has no area on the screen" % (role(o), o.name))
        image = self.root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
        return (w, h, bytes(image.data))

    @staticmethod
    def save(picture, path):
        # 32-bit BGRX pixels as a plain PPM: no imaging library needed.
        w, h, data = picture
        rgb = bytearray()
        for i in range(0, w * h * 4, 4):
            rgb += bytes((data[i + 2], data[i + 1], data[i]))
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h))
            f.write(bytes(rgb))


# ------------------------------------------------------------------ the test


class Session:
    def __init__(self, args):
        self.args = args
        self.screen = Screen()
        self.listing = []
        self.proc = None
        self.app = None
        self.frame = None

    # ---- start-up

    def start(self):
        env = dict(os.environ)
        env.update({"QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                    "QT_QPA_PLATFORM": "xcb"})
        self.out = open(os.path.join(self.args.work, "tool.out"), "wb")
        self.proc = subprocess.Popen(
            [self.args.tool, "--simulate", "--log-file", os.path.join(self.args.work, "tool.log")],
            env=env, stdin=subprocess.DEVNULL, stdout=self.out, stderr=subprocess.STDOUT)

        def registered():
            if self.proc.poll() is not None:
                raise TestError("tq6config ended at start with status %d" % self.proc.returncode)
            for app in children(pyatspi.Registry.getDesktop(0)):
                try:
                    if app.get_process_id() == self.proc.pid:
                        return app
                except Exception:
                    continue  # an application that went away meanwhile
            return None

        self.app = wait_for("tq6config on the accessibility bus", registered)
        self.frame = wait_for("the main window", lambda: next(
            (c for c in children(self.app)
             if role(c) == "frame" and has_state(c, pyatspi.STATE_SHOWING)), None))
        check(self.frame.name == "TQ-6 Halvorn Configuration v1.1",
              "the window is named %r" % self.frame.name)
        window = wait_for("the window on the X server",
                          lambda: self.screen.window_of(self.proc.pid))
        self.screen.focus(window)
        wait_for("the window to become active", lambda: has_state(self.frame, pyatspi.STATE_ACTIVE))

    def find(self, predicate, root=None, what="a control"):
        for o in walk(root or self.frame):
            try:
                if predicate(o):
                    return o
            except GLib.GError:
                continue  # gone meanwhile
        raise TestError("found no %s" % what)

    # ---- the connection box

    def check_link(self):
        box = self.find(lambda o: role(o) == "panel" and o.name == "Connection",
                        what="Connection box")
        labels = [c for c in children(box) if role(c) == "label"]
        if len(labels) < 2:
            raise TestError("the Connection box exposes %d labels, not the indicator and the port"
                            % len(labels))
        led, port = labels[0], labels[1]

        # The link is up once the tool logs it; then the indicator must say so on the bus. A
        # screen reader reads a label by its name (Qt's labels have no text interface here),
        # so the changing texts must be the names.
        log = os.path.join(self.args.work, "tool.log")

        def logged():
            return os.path.exists(log) and "Connected to " in open(log, errors="replace").read()

        wait_for('the tool to log "Connected to"', logged)
        try:
            wait_for('the link indicator to read "Connected"', lambda: led.name == "Connected")
        except TestError:
            pass  # told below, with what it exposes instead
        self.listing.append("connection box:")
        self.record(led, "link indicator")
        self.record(port, "port label")
        check(led.name == "Connected",
              'the link indicator is named %r (description %r), not by its text "Connected": '
              "a screen reader cannot tell the link state" % (led.name, led.description))
        check(led.description != "", "the link indicator has no description of what it is")
        check(re.fullmatch(r"Using /dev/pts/\d+", port.name),
              'the port label is named %r (description %r), not by its text "Using /dev/pts/N"'
              % (port.name, port.description))
        # The status bar's firmware version, which arrives with the link, likewise.
        bar = self.find(lambda o: role(o) == "status bar", what="status bar")
        status = next((c for c in children(bar) if role(c) == "label"), None)
        if check(status is not None, "the status bar exposes no label"):
            try:
                wait_for("the firmware version in the status bar", lambda: status.name.startswith(
                    "TQ-6 Firmware Version:"))
            except TestError:
                fail("the status bar's label is named %r (description %r), not by the firmware "
                     "version it shows" % (status.name, status.description))
            self.record(status, "status bar")

    # ---- pages

    def tabs(self):
        tablist = self.find(lambda o: role(o) == "page tab list", what="page tab list")
        tabs = [c for c in children(tablist) if role(c) == "page tab"]
        names = [t.name for t in tabs]
        if names != PAGES:
            raise TestError("the page tabs are %r, not %r" % (names, PAGES))
        return tablist, tabs

    def show_page(self, index):
        tablist, tabs = self.tabs()
        tab = tabs[index]
        try:
            tablist.querySelection().selectChild(index)
            how = "the tab list's selection"
        except NotImplementedError:
            do_action(tab, "press", "switch", "activate")
            how = "the tab's action"
        stack = next((c for c in children(tablist.parent) if role(c) == "layered pane"), None)
        if stack is None:
            raise TestError("the page stack is not exposed beside the tab list")
        pages = children(stack)
        if len(pages) != len(PAGES):
            raise TestError("the page stack holds %d pages, not %d" % (len(pages), len(PAGES)))
        # The stack holds the pages in the tabs' order; only the chosen one shows.
        page = pages[index]
        wait_for("page %r to show" % tab.name, lambda: has_state(page, pyatspi.STATE_SHOWING))
        wait_for("the other pages to hide", lambda: not any(
            has_state(p, pyatspi.STATE_SHOWING) for p in pages if p != page))
        return tab, page, how

    def record(self, o, note=""):
        labels = labels_of(o)
        states = [s for s, st in (("focusable", pyatspi.STATE_FOCUSABLE),
                                  ("showing", pyatspi.STATE_SHOWING),
                                  ("enabled", pyatspi.STATE_ENABLED),
                                  ("checked", pyatspi.STATE_CHECKED),
                                  ("read-only", pyatspi.STATE_READ_ONLY))
                  if has_state(o, st)]
        line = "%-16s name=%r" % (role(o), o.name)
        if labels:
            line += " labelled-by=%r" % labels
        if o.description:
            line += " description=%r" % o.description
        line += " announced=%r [%s]" % (announced_name(o), ",".join(states))
        if note:
            line += "  (%s)" % note
        self.listing.append("  " + line)

    def check_controls(self, section, roots):
        """Lists the controls under roots and checks the interactive ones' names and focus."""
        self.listing.append("%s:" % section)
        buttons = {}
        for root in roots:
            for o in walk(root, into_combos=False):
                if not alive(o) or (o.parent is not None and role(o.parent) == "combo box"):
                    continue  # gone meanwhile, or a combo box's own list and edit
                r = role(o)
                self.record(o)
                if r not in INTERACTIVE:
                    continue
                name = announced_name(o)
                check(name != "" and human_readable(name),
                      "%s: %s %r is announced as %r, which names nothing a person can read"
                      % (section, r, o.name, name))
                if has_state(o, pyatspi.STATE_SHOWING):
                    check(has_state(o, pyatspi.STATE_FOCUSABLE),
                          "%s: %s %r cannot take keyboard focus" % (section, r, name))
                if r in ("push button", "toggle button"):
                    buttons[o.name] = buttons.get(o.name, 0) + 1
        for name, count in buttons.items():
            check(count == 1, "%s: %d buttons are named %r" % (section, count, name))

    def check_pages(self):
        for index, title in enumerate(PAGES):
            tab, page, how = self.show_page(index)
            self.listing.append("page %r, chosen through %s" % (title, how))
            self.check_controls("page " + title, [page])
            panels = [o.name for o in walk(page) if role(o) == "panel"]
            for group in INNER_GROUPS.get(title, []):
                check(group in panels, "page %s: no group box announces %r (the group boxes "
                      "announce %r)" % (title, group, panels))
            if title in CUSTOM_FOCUS:
                self.check_focus_drawn(title, page, CUSTOM_FOCUS[title])
            if title == "Relays":
                self.check_relay_press(page)
            if title == "Radio":
                self.check_radio_page(page)
        _, tabs = self.tabs()
        for tab in tabs:
            check(has_state(tab, pyatspi.STATE_FOCUSABLE), "tab %r cannot take focus" % tab.name)

    # ---- what the controls do

    def log_count(self, line):
        log = self.find(lambda o: role(o) == "text" and o.name == "Message log",
                        what="message log")
        return text_of(log).count(line)

    def check_relay_press(self, page):
        panel = self.find(lambda o: role(o) == "push button" and o.name.startswith("Relay 5"),
                          page, "relay panel 5")
        before = panel.description

        def other_windows():
            return [(role(w), w.name) for w in children(self.app)
                    if w != self.frame and has_state(w, pyatspi.STATE_SHOWING)]

        check(not other_windows(), "windows open before the relay test: %r" % other_windows())
        do_action(panel, "press")
        try:
            wait_for("relay 5's description to change from %r" % before,
                     lambda: panel.description != before)
        except TestError as e:
            fail("pressing relay 5 through its action did not toggle it: %s" % e)
        # The click is handled by now, and any dialog it opened with it.
        check(not other_windows(), "pressing relay 5 opened %r" % other_windows())
        self.listing.append("  relay 5 pressed: description %r -> %r" % (before, panel.description))
        do_action(panel, "press")
        try:
            wait_for("relay 5 to read %r again" % before, lambda: panel.description == before)
        except TestError as e:
            fail("a second press did not toggle relay 5 back: %s" % e)

    def check_radio_page(self, page):
        box = self.find(lambda o: role(o) == "check box" and o.name == "Radio Polling", page,
                        "check box Radio Polling")
        was = has_state(box, pyatspi.STATE_CHECKED)
        do_action(box, "toggle", "press", "click")
        try:
            wait_for("Radio Polling to change state", lambda: has_state(
                box, pyatspi.STATE_CHECKED) != was)
        except TestError as e:
            fail("toggling Radio Polling through its action: %s" % e)
        do_action(box, "toggle", "press", "click")
        wait_for("Radio Polling to return", lambda: has_state(box, pyatspi.STATE_CHECKED) == was)

        # Choose type Icom by typing it into the type box's edit, then type a CI-V address.
        combos = [o for o in walk(page) if role(o) == "combo box"]
        kind = next((c for c in combos if labels_of(c) == ["Type"]), None)
        if not check(kind is not None, "no combo box labelled Type on the Radio page"):
            return
        edit = next((c for c in children(kind) if role(c) == "text"), None)
        if not check(edit is not None, "the radio type box exposes no edit to type into"):
            return
        edit.queryEditableText().setTextContents("Icom")
        wait_for("the radio type to read Icom", lambda: kind.name == "Icom")
        civ = self.find(lambda o: role(o) == "text" and labels_of(o) == ["CI-V"], page,
                        "the CI-V field")
        civ_edit = civ.queryEditableText()
        civ_edit.setTextContents("")
        civ_edit.insertText(0, "5c", 2)
        # The field shows what is typed in upper case, as it does from the keyboard.
        wait_for("the CI-V field to read 5C", lambda: text_of(civ) == "5C")

        buttons = {o.name: o for o in walk(page) if role(o) == "push button"}
        updated = self.log_count("Radio configuration updated")
        do_action(buttons["Save"], "press")
        wait_for('"Radio configuration updated" in the message log',
                 lambda: self.log_count("Radio configuration updated") > updated)
        received = self.log_count("Radio configuration received")
        do_action(buttons["Load"], "press")
        wait_for('"Radio configuration received" in the message log',
                 lambda: self.log_count("Radio configuration received") > received)
        wait_for("the controller's CI-V address 5C in the field", lambda: text_of(civ) == "5C")
        check(kind.name == "Icom", "after Load the radio type reads %r, not Icom" % kind.name)
        self.listing.append("  typed Icom and CI-V 5c through EditableText, saved and loaded: "
                            "type %r, CI-V %r" % (kind.name, text_of(civ)))

    # ---- focus

    def check_focus_drawn(self, title, page, is_custom):
        controls = [o for o in walk(page) if is_custom(o) and has_state(o, pyatspi.STATE_SHOWING)]
        check(controls, "page %s: found none of its own focusable controls" % title)
        for o in controls:
            if not self.focus_drawn(title, o):
                return  # one is enough to tell; the others are drawn by the same code

    def settled_look(self, o):
        """o's picture once repainting is over: two pictures alike with a call to the tool
        between them, which it answers only after the paint work posted before it."""
        def settled():
            first = self.screen.grab(o)
            has_state(o, pyatspi.STATE_FOCUSED)
            second = self.screen.grab(o)
            return second if first == second else None

        return wait_for("%s %r to stop changing" % (role(o), o.name), settled)

    def focus_drawn(self, title, o):
        what = "page %s: %s %r" % (title, role(o), o.name)
        if has_state(o, pyatspi.STATE_FOCUSED):
            self.screen.key("Tab", shift=True)
            wait_for("%s to lose focus to Shift+Tab" % what,
                     lambda: not has_state(o, pyatspi.STATE_FOCUSED))
        unfocused = self.settled_look(o)
        o.queryComponent().grabFocus()
        wait_for("%s to take focus" % what, lambda: has_state(o, pyatspi.STATE_FOCUSED))
        # Arrive by the keyboard, as a keyboard user does: away with Shift+Tab, back with Tab.
        self.screen.key("Tab", shift=True)
        wait_for("%s to lose focus to Shift+Tab" % what,
                 lambda: not has_state(o, pyatspi.STATE_FOCUSED))
        self.screen.key("Tab")
        wait_for("%s to take focus from Tab" % what, lambda: has_state(o, pyatspi.STATE_FOCUSED))
        try:
            wait_for("%s to look focused" % what, lambda: self.screen.grab(o) != unfocused, 20)
        except TestError:
            base = os.path.join(self.args.out, "focus-%s" % re.sub(r"\W+", "_", o.name))
            Screen.save(unfocused, base + "-unfocused.ppm")
            Screen.save(self.screen.grab(o), base + "-focused.ppm")
            fail("%s looks the same with and without keyboard focus (pictures: %s-*.ppm)"
                 % (what, base))
            return False
        self.screen.key("Tab")
        wait_for("%s to lose focus to Tab" % what, lambda: not has_state(o, pyatspi.STATE_FOCUSED))
        try:
            wait_for("%s to look as before" % what, lambda: self.screen.grab(o) == unfocused, 20)
        except TestError:
            fail("%s does not look as before once focus left: the difference was not focus"
                 % what)
            return False
        self.listing.append("  focus drawn: %s %r" % (role(o), o.name))
        return True

    # ---- the rest of the window

    def check_window(self):
        # The controls outside the pages: the connection box, Close App, the log, the tabs.
        tablist, _ = self.tabs()
        pages = tablist.parent
        roots = [c for c in children(pages.parent) if c != pages] + [tablist]
        self.check_controls("window, outside the pages", roots)

    def close(self):
        if self.proc is None:
            return
        if self.proc.poll() is None and self.frame is None:
            self.proc.terminate()  # it never showed a window to close
        elif self.proc.poll() is None:
            try:
                button = self.find(lambda o: role(o) == "push button" and o.name == "Close App")
                do_action(button, "press")
            except Exception as e:  # the window may go before the answer comes back
                print("note: pressing Close App: %s" % e, flush=True)
        try:
            status = self.proc.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
            fail("tq6config did not end within %d s of Close App" % TIMEOUT)
        self.out.close()
        output = open(os.path.join(self.args.work, "tool.out"), "rb").read().decode(
            "utf-8", "replace")
        # Kept beside the listing: what the tool printed (sanitizer reports too).
        with open(os.path.join(self.args.out, "a11y-tool-output.txt"), "w") as f:
            f.write(output)
        if status != 0 or "Sanitizer" in output or "runtime error" in output:
            fail("tq6config ended with status %d; its output:\n%s" % (status, output))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()
    started = time.monotonic()
    session = Session(args)
    try:
        session.start()
        session.check_link()
        session.check_pages()
        session.check_window()
    except TestError as e:
        fail(str(e))
    except Exception as e:  # an AT-SPI call that failed: the tool stopped answering
        traceback.print_exc()
        fail("%s: %s" % (type(e).__name__, e))
    finally:
        session.close()
    listing = os.path.join(args.out, "a11y-controls.txt")
    with open(listing, "w") as f:
        f.write("\n".join(session.listing) + "\n")
    print("controls listed in %s" % listing)
    print("took %.1f s" % (time.monotonic() - started))
    if failures:
        print("a11y_atspi: %d failure(s):" % len(failures))
        for message in failures:
            print("  - " + message)
        return 1
    print("a11y_atspi: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
