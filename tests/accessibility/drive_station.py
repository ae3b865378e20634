#!/usr/bin/python3
"""Runs the station window as a screen reader user does, through AT-SPI only.

Starts the window program (the command line given, with --station), finds the port check boxes
and the buttons by role and name, leaves COM1 selected and clears the others, presses "Update
selected", waits for COM1's result to be announced as updated, reads that COM2 never started,
and leaves with "Close". Exits 0 when everything held, 1 with the reason otherwise.
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from drive_update import Failed, find, name, role, walk

DEADLINE_S = 120  # generous: the machine may be busy
BUTTONS = ("Update selected", "Cancel", "Save report\u2026", "Close")


def act(node, what, wanted=("press", "click", "toggle", "activate")):
    actions = node.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i).lower() in wanted:
            if not actions.doAction(i):
                raise Failed("the %s action was refused" % what)
            return
    raise Failed("%s offers no action among %r" % (what, wanted))


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


class Driver:
    def __init__(self, command):
        self.command = command
        self.process = None
        self.app = None
        self.error = None
        self.step = "start"
        self.deadline = time.monotonic() + DEADLINE_S
        self.heard = []

    def on_name_changed(self, event):
        text = name(event.source)
        if text.startswith("COM1 result:") or text.startswith("COM1 phase:"):
            self.heard.append(text)

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and name(app) == "brisk-update":
                return app
        return None

    def port(self, prefix):
        for node in walk(self.app):
            if role(node) == "check box" and name(node).startswith(prefix + " "):
                return node
        return None

    def tick(self):
        try:
            if self.process.poll() is not None and self.step != "closing":
                raise Failed("the window program ended early with status %d" % self.process.returncode)
            if time.monotonic() > self.deadline:
                raise Failed("step '%s' not done within %d s; labels: %r"
                             % (self.step, DEADLINE_S, getattr(self, "seen", None)))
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
        if self.app is None or find(self.app, "push button", "Update selected") is None:
            return
        for wanted in BUTTONS:
            if find(self.app, "push button", wanted) is None:
                raise Failed("no push button named %r" % wanted)
        for prefix in ("COM1", "COM2"):
            box = self.port(prefix)
            if box is None:
                raise Failed("no check box named after %s" % prefix)
            if not box.getState().contains(pyatspi.STATE_FOCUSABLE):
                raise Failed("the %s check box cannot take the keyboard focus" % prefix)
            if not checked(box):
                raise Failed("%s is ready but not selected" % prefix)
        labels = [name(n) for n in walk(self.app) if role(n) == "label"]
        for wanted in ("COM1 port check: ready", "COM2 phase: Idle"):
            if wanted not in labels:
                raise Failed("no label %r; labels: %r" % (wanted, labels))
        for node in walk(self.app):
            if role(node) in ("push button", "check box", "progress bar") and not name(node).strip():
                raise Failed("a %s has no name" % role(node))
        # Only COM1 is updated: every other port (COM2, and whatever this machine has) is cleared.
        for node in walk(self.app):
            if role(node) == "check box" and not name(node).startswith("COM1 ") and checked(node):
                act(node, "the %s check box" % name(node))
        self.step = "cleared"

    def step_cleared(self):
        act(find(self.app, "push button", "Update selected"), "'Update selected'")
        self.step = "updating"

    def step_updating(self):
        labels = [name(n) for n in walk(self.app) if role(n) == "label"]
        if "COM1 result: Updated" not in labels:
            if any(label.startswith("COM1 result: ") and label != "COM1 result: none yet"
                   for label in labels):
                raise Failed("COM1 ended otherwise: %r" % labels)
            return
        if "COM2 phase: Idle" not in labels:
            raise Failed("COM2 was not selected, yet: %r" % labels)
        if not any(h.startswith("COM1 phase: Page") for h in self.heard):
            raise Failed("the pages were not announced: %r" % self.heard)
        self.step = "finishing"

    def step_finishing(self):
        labels = [name(n) for n in walk(self.app) if role(n) == "label"]
        if "Updating 1 port\u2026" in labels:
            self.seen = labels
            return
        if "Finished: 1 updated." not in labels:
            self.seen = labels
            return
        act(find(self.app, "push button", "Close"), "'Close'")
        self.step = "closing"

    def step_closing(self):
        if self.process.poll() is None:
            return
        if self.process.returncode != 0:
            raise Failed("the window program ended with status %d" % self.process.returncode)
        self.step = "finished"

    def run(self):
        self.process = subprocess.Popen(self.command)
        pyatspi.Registry.registerEventListener(self.on_name_changed, "object:property-change:accessible-name")
        GLib.timeout_add(100, self.tick)
        pyatspi.Registry.start()
        if self.error:
            print("station accessibility test: " + self.error, file=sys.stderr)
        if self.process.poll() is None:
            # SIGTERM ends the sessions and then the window.
            self.process.terminate()
            try:
                self.process.wait(60)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                print("station accessibility test: SIGTERM did not end the window", file=sys.stderr)
                return 1
        if self.error:
            return 1
        print("announced: " + " | ".join(self.heard[-5:]))
        return 0


if __name__ == "__main__":
    sys.exit(Driver(sys.argv[1:]).run())
