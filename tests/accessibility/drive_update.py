#!/usr/bin/python3
"""Runs an update as a screen reader user does, through AT-SPI only.

Starts the window program (the command line given), finds its controls by role and name,
checks that each one a user meets has a name, presses "Begin Update" through its action,
listens to the progress line's announcements, answers the final box, reads the About dialog's
links and leaves with "Done". Exits 0 when everything held, 1 with the reason otherwise.
"""
import re
import sys

sys.dont_write_bytecode = True  # the shared module is imported from the source tree

import pyatspi

from atspi_driver import Driver, Failed, find, labels, name, role, walk

PAGE = re.compile(r"Sending firmware page\s+(\d+)\s+of\s+(\d+)")


class UpdateDriver(Driver):
    ACTIONS = ("press", "click", "jump", "activate")
    END_WAIT_S = 10

    def __init__(self, command):
        super().__init__(command)
        self.pages_heard = []
        self.about_links = []

    # ---- events: what a screen reader would speak ----
    def listen(self):
        pyatspi.Registry.registerEventListener(self.on_text_changed, "object:text-changed")

    def on_text_changed(self, event):
        # The event carries the text put in, so nothing has to be asked of the window.
        text = event.any_data if isinstance(event.any_data, str) else ""
        if event.type.endswith(":insert") and PAGE.search(text):
            self.pages_heard.append(text)

    # ---- the steps, polled from the main loop ----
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
        shown = labels(self.app)
        for prefix in ("Firmware file", "Firmware version"):
            if not any(label.startswith(prefix) for label in shown):
                raise Failed("no label showing %r; labels: %r" % (prefix, shown))
        groups = [name(n) for n in walk(self.app) if role(n) in ("grouping", "panel")]
        for wanted in ("Serial Port:", "Instructions:", "Firmware Update Status:"):
            if wanted not in groups:
                raise Failed("no grouping named %r; seen: %r" % (
                    wanted, [(role(n), name(n)[:20]) for n in walk(self.app)]))
        for node in walk(self.app):
            if role(node) in ("push button", "radio button") and not name(node).strip():
                raise Failed("a %s has no name" % role(node))

    def step_begin(self):
        self.act(find(self.app, "push button", "Begin Update"), "'Begin Update'")
        self.step = "transfer"

    def result_box(self):
        for i in range(self.app.childCount):
            node = self.app.getChildAtIndex(i)
            if role(node) in ("alert", "dialog") and node.getState().contains(pyatspi.STATE_SHOWING):
                ok = find(node, "push button", "OK")
                if ok is not None:
                    return node, ok, " ".join(labels(node)) + " " + name(node)
        return None

    def step_transfer(self):
        box = self.result_box()
        if box is None:
            return
        node, ok, texts = box
        if "Firmware Update Complete" not in texts:
            raise Failed("the final box says %r" % texts)
        self.step = "heard"
        self.act(ok, "the box's OK")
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
        self.act(find(self.app, "push button", "Contact Information"), "'Contact Information'")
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
        shown = labels(dialog)
        if not any(label.startswith("Version ") for label in shown):
            raise Failed("the About dialog reads %r" % shown)
        self.act(find(dialog, "push button", "OK"), "the About dialog's OK")
        self.step = "done"

    def step_done(self):
        if any(role(n) == "link" and n.getState().contains(pyatspi.STATE_SHOWING)
               for n in walk(self.app)):
            return
        self.act(find(self.app, "push button", "Done"), "'Done'")
        self.step = "closing"

    def report(self):
        print("announced: " + " | ".join(self.pages_heard))
        for link, target in self.about_links:
            print("link %s -> %s" % (link, target))


if __name__ == "__main__":
    sys.exit(UpdateDriver(sys.argv[1:]).run())
