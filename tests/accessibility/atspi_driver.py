"""What the accessibility drivers share: walking the AT-SPI tree, finding controls by role and
name, pressing them through their actions, and a driver that starts the window program and
polls its steps from the main loop, each within a deadline.

A driver subclasses Driver with its steps as step_<name> methods: step_start first, each one
setting self.step to the next when its part is done, the last to "closing" (the program must
then end with status 0). It may listen to the window's events in listen().
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

DEADLINE_S = 120  # generous: the machine may be busy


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


def labels(root):
    return [name(n) for n in walk(root) if role(n) == "label"]


class Driver:
    # Written before each complaint on standard error.
    NAME = "accessibility test"
    # The action names (lower case) that press a control, the first one offered is done.
    ACTIONS = ("press", "click", "activate")
    # How long the window program may take to end after SIGTERM once the steps are over.
    END_WAIT_S = 60

    def __init__(self, command):
        self.command = command
        self.process = None
        self.app = None
        self.error = None
        self.step = "start"
        self.deadline = time.monotonic() + DEADLINE_S

    # ---- for the subclasses ----
    def listen(self):
        """Registers the event listeners the driver needs; none by default."""

    def timeout_detail(self):
        """Said after a step that was not done in time; "" by default."""
        return ""

    def report(self):
        """Printed once every step held."""

    # ---- shared steps and helpers ----
    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and name(app) == "brisk-update":
                return app
        return None

    def act(self, node, what):
        actions = node.queryAction()
        for i in range(actions.nActions):
            if actions.getName(i).lower() in self.ACTIONS:
                if not actions.doAction(i):
                    raise Failed("the %s action was refused" % what)
                return
        raise Failed("%s offers no action among %r" % (what, self.ACTIONS))

    def step_closing(self):
        if self.process.poll() is None:
            return
        if self.process.returncode != 0:
            raise Failed("the window program ended with status %d" % self.process.returncode)
        self.step = "finished"

    # ---- the loop ----
    def tick(self):
        try:
            if self.process.poll() is not None and self.step != "closing":
                raise Failed("the window program ended early with status %d" % self.process.returncode)
            if time.monotonic() > self.deadline:
                raise Failed("step '%s' not done within %d s%s"
                             % (self.step, DEADLINE_S, self.timeout_detail()))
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

    def run(self):
        self.process = subprocess.Popen(self.command)
        self.listen()
        GLib.timeout_add(100, self.tick)
        pyatspi.Registry.start()
        if self.error:
            print("%s: %s" % (self.NAME, self.error), file=sys.stderr)
        if self.process.poll() is None:
            # SIGTERM ends a running session and then the window.
            self.process.terminate()
            try:
                self.process.wait(self.END_WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                print("%s: SIGTERM did not end the window" % self.NAME, file=sys.stderr)
                return 1
        if self.error:
            return 1
        self.report()
        return 0
