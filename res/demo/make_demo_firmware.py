#!/usr/bin/env python3
"""Writes the demo firmware image: 40 KiB of our own bytes, the same on every run.

The image starts with a readable banner and is filled from a 32-bit xorshift generator with a
fixed seed, so the bytes look like machine code to the transfer but mean nothing to a device.
Usage: make_demo_firmware.py [OUTPUT]   (default: VT36_Demo_Firmware.bin beside this script)
"""
import os
import sys

SIZE = 40 * 1024
BANNER = b"Quorvane Systems VT3.6 demonstration image - not for real devices\0"


def image():
    data = bytearray(BANNER)
    state = 0x2545F491
    while len(data) < SIZE:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        data += state.to_bytes(4, "little")
    return bytes(data[:SIZE])


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "VT36_Demo_Firmware.bin")
    with open(out, "wb") as f:
        f.write(image())


if __name__ == "__main__":
    main()
