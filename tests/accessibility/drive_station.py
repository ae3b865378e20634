#!/usr/bin/python3
"""Runs the station window as a screen reader user does, through AT-SPI only.

Starts the window program (the command line given, with --station), finds the port check boxes
and the buttons by role and name, leaves COM1 selected and clears the others, presses "Update
selected", waits for COM1's result to be announced as updated, reads that COM2 never started,
and leaves with "Close". Exits 0 when everything held, 1 with the reason otherwise.
"""
import sys

sys.dont_write_bytecode = True  # the shared module is imported from the source tree

import pyatspi

from atspi_driver import Driver, Failed, find, labels, name, role, walk

BUTTONS = ("Update selected", "Cancel", "Save report\u2026", "Close")


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


class StationDriver(Driver):
    NAME = "station accessibility test"
    ACTIONS = ("press", "click", "toggle", "activate")

    def __init__(self, command):
        super().__init__(command)
        self.heard = []
        self.seen = None  # the labels of the last step that waited for them

    def listen(self):
        pyatspi.Registry.registerEventListener(self.on_name_changed,
                                               "object:property-change:accessible-name")

    def on_name_changed(self, event):
        text = name(event.source)
        if text.startswith("COM1 result:") or text.startswith("COM1 phase:"):
            self.heard.append(text)

    def timeout_detail(self):
        return "; labels: %r" % (self.seen,)

    def port(self, prefix):
        for node in walk(self.app):
            if role(node) == "check box" and name(node).startswith(prefix + " "):
                return node
        return None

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
        shown = labels(self.app)
        for wanted in ("COM1 port check: ready", "COM2 phase: Idle"):
            if wanted not in shown:
                raise Failed("no label %r; labels: %r" % (wanted, shown))
        for node in walk(self.app):
            if role(node) in ("push button", "check box", "progress bar") and not name(node).strip():
                raise Failed("a %s has no name" % role(node))
        # Only COM1 is updated: every other port (COM2, and whatever this machine has) is cleared.
        for node in walk(self.app):
            if role(node) == "check box" and not name(node).startswith("COM1 ") and checked(node):
                self.act(node, "the %s check box" % name(node))
        self.step = "cleared"

    def step_cleared(self):
        self.act(find(self.app, "push button", "Update selected"), "'Update selected'")
        self.step = "updating"

    def step_updating(self):
        shown = labels(self.app)
        if "COM1 result: Updated" not in shown:
            if any(label.startswith("COM1 result: ") and label != "COM1 result: none yet"
                   for label in shown):
                raise Failed("COM1 ended otherwise: %r" % shown)
            return
        if "COM2 phase: Idle" not in shown:
            raise Failed("COM2 was not selected, yet: %r" % shown)
        if not any(h.startswith("COM1 phase: Page") for h in self.heard):
            raise Failed("the pages were not announced: %r" % self.heard)
        self.step = "finishing"

    def step_finishing(self):
        self.seen = labels(self.app)
        if "Updating 1 port\u2026" in self.seen or "Finished: 1 updated." not in self.seen:
            return
        self.act(find(self.app, "push button", "Close"), "'Close'")
        self.step = "closing"

    def report(self):
        print("announced: " + " | ".join(self.heard[-5:]))


if __name__ == "__main__":
    sys.exit(StationDriver(sys.argv[1:]).run())
