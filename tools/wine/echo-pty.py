#!/usr/bin/env python3
# A serial line that answers every byte with itself: a pseudo-terminal whose far end echoes.
# Prints the slave's path first; runs until killed. Used by the Windows port tests under Wine.
import os
import pty
import tty

master, slave = pty.openpty()
tty.setraw(slave)
print(os.ttyname(slave), flush=True)
while True:
    data = os.read(master, 4096)
    if not data:
        break
    os.write(master, data)
