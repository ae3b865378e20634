#!/usr/bin/python3
"""Runs an update as a screen reader user does, through AT-SPI only.

Starts the window program (the command line given), finds its controls by role and name,
checks that each one a user meets has a name, presses "Begin Update" through its action,
listens to the progress line's announcements, answers the final box, reads the About dialog's
links and leaves with "Done". Exits 0 when everything held, 1 with the reason otherwise.
"""
import re
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

DEADLINE_S = 120  # generous: the machine may be busy
PAGE = re.compile(r"Sending firmware page\s+(\d+)\s+of\s+(\d+)")


class Failed(Exception):
    pass


def walk(node, depth=0):
    """Every accessible object under node (node included); the tree is small."""
    if node is None or depth > 30:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def find(root, wanted_role, wanted_name=None, showing=True):
    for node in walk(root):
        if role(node) != wanted_role:
            continue
        if wanted_name is not None and name(node) != wanted_name:
            continue
        if showing and not node.getState().contains(pyatspi.STATE_SHOWING):
            continue
        return node
    return None


def press(node, what):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in ("press", "click", "jump", "activate"):
            if not actions.doAction(i):
                raise Failed("the %s action was refused" % what)
            return
    raise Failed("%s offers no press action" % what)


class Driver:
    def __init__(self, command):
        self.command = command
        self.process = None
        self.app = None
        self.pages_heard = []
        self.error = None
        self.step = "start"
        self.deadline = time.monotonic() + DEADLINE_S
        self.about_links = []

    # ---- events: what a screen reader would speak ----
    def on_text_changed(self, event):
        # The event carries the text put in, so nothing has to be asked of the window.
        text = event.any_data if isinstance(event.any_data, str) else ""
        if event.type.endswith(":insert") and PAGE.search(text):
            self.pages_heard.append(text)

    # ---- the steps, polled from the main loop ----
    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and name(app) == "brisk-update":
                return app
        return None

    def tick(self):
        try:
            if self.process.poll() is not None and self.step != "closing":
                raise Failed("the window program ended early with status %d" % self.process.returncode)
            if time.monotonic() > self.deadline:
                raise Failed("step '%s' not done within %d s" % (self.step, DEADLINE_S))
            getattr(self, "step_" + self.step)()
        except Failed as failure:
            self.error = str(failure)
            pyatspi.Registry.stop()
            return False
        except Exception:  # an object that went away while the tree changed: try again
            pass
        if self.step == "finished":
            pyatspi.Registry.stop()
            return False
        return True

    def step_start(self):
        self.app = self.application()
        if self.app is None or find(self.app, "push button", "Begin Update") is None:
            return
        self.check_names()
        self.step = "begin"

    def check_names(self):
        """Every control a user meets has a role and a name that says what it is or shows."""
        for wanted in ("Done", "Begin Update", "Refresh Serial Ports", "Contact Information"):
            button = find(self.app, "push button", wanted)
            if button is None:
                raise Failed("no push button named %r" % wanted)
            if not button.getState().contains(pyatspi.STATE_FOCUSABLE):
                raise Failed("%r cannot take the keyboard focus" % wanted)
        com1 = find(self.app, "radio button", "COM1")
        if com1 is None:
            raise Failed("no radio button named 'COM1'")
        labels = [name(n) for n in walk(self.app) if role(n) == "label"]
        for prefix in ("Firmware file", "Firmware version"):
            if not any(label.startswith(prefix) for label in labels):
                raise Failed("no label showing %r; labels: %r" % (prefix, labels))
        groups = [name(n) for n in walk(self.app) if role(n) in ("grouping", "panel")]
        for wanted in ("Serial Port:", "Instructions:", "Firmware Update Status:"):
            if wanted not in groups:
                raise Failed("no grouping named %r; seen: %r" % (
                    wanted, [(role(n), name(n)[:20]) for n in walk(self.app)]))
        for node in walk(self.app):
            if role(node) in ("push button", "radio button") and not name(node).strip():
                raise Failed("a %s has no name" % role(node))

    def step_begin(self):
        press(find(self.app, "push button", "Begin Update"), "'Begin Update'")
        self.step = "transfer"

    def result_box(self):
        for i in range(self.app.childCount):
            node = self.app.getChildAtIndex(i)
            if role(node) in ("alert", "dialog") and node.getState().contains(pyatspi.STATE_SHOWING):
                ok = find(node, "push button", "OK")
                if ok is not None:
                    texts = " ".join(name(n) for n in walk(node) if role(n) == "label")
                    return node, ok, texts + " " + name(node)
        return None

    def step_transfer(self):
        box = self.result_box()
        if box is None:
            return
        node, ok, texts = box
        if "Firmware Update Complete" not in texts:
            raise Failed("the final box says %r" % texts)
        self.step = "heard"
        press(ok, "the box's OK")
        self.step = "about"

    def step_about(self):
        if self.result_box() is not None:
            return  # the box is still closing
        pages = [PAGE.search(t) for t in self.pages_heard]
        numbers = [int(m.group(1)) for m in pages]
        # Every page was heard, in order, up to the last.
        total = int(pages[-1].group(2)) if pages else 0
        if total < 2 or numbers != list(range(1, total + 1)):
            raise Failed("the progress line announced %r" % self.pages_heard)
        press(find(self.app, "push button", "Contact Information"), "'Contact Information'")
        self.step = "links"

    def step_links(self):
        links = [n for n in walk(self.app) if role(n) == "link"
                 and n.getState().contains(pyatspi.STATE_SHOWING)]
        if len(links) < 3:
            return
        for link in links:
            if not name(link).strip():
                raise Failed("a link has no name")
            target = link.description or ""
            if not (target.startswith("http://") or target.startswith("mailto:")):
                raise Failed("link %r names no target (%r)" % (name(link), target))
            self.about_links.append((name(link), target))
        dialog = links[0]
        while dialog is not None and role(dialog) not in ("dialog", "frame", "window"):
            dialog = dialog.parent
        labels = [name(n) for n in walk(dialog) if role(n) == "label"]
        if not any(label.startswith("Version ") for label in labels):
            raise Failed("the About dialog reads %r" % labels)
        press(find(dialog, "push button", "OK"), "the About dialog's OK")
        self.step = "done"

    def step_done(self):
        if any(role(n) == "link" and n.getState().contains(pyatspi.STATE_SHOWING)
               for n in walk(self.app)):
            return
        press(find(self.app, "push button", "Done"), "'Done'")
        self.step = "closing"

    def step_closing(self):
        if self.process.poll() is None:
            return
        if self.process.returncode != 0:
            raise Failed("the window program ended with status %d" % self.process.returncode)
        self.step = "finished"

    def run(self):
        self.process = subprocess.Popen(self.command)
        pyatspi.Registry.registerEventListener(self.on_text_changed, "object:text-changed")
        GLib.timeout_add(100, self.tick)
        pyatspi.Registry.start()
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        if self.error:
            print("accessibility test: " + self.error, file=sys.stderr)
            return 1
        print("announced: " + " | ".join(self.pages_heard))
        for link, target in self.about_links:
            print("link %s -> %s" % (link, target))
        return 0


if __name__ == "__main__":
    sys.exit(Driver(sys.argv[1:]).run())
