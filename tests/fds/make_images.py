#!/usr/bin/env python3
"""Builds the small disk images the disk-system tests load.

Usage: make_images.py OUTDIR

two_sided.fds  fwNES image with two sides.  Each side holds a disk-info
               block whose ID names its side (side number byte 0 or 1), a
               file-count block, one file header and a 4-byte file.
"""
import os
import struct
import sys


def disk_info(side):
    b = bytearray(56)
    b[0] = 0x01
    b[1:15] = b"*NINTENDO-HVC*"
    b[15] = 0x5A              # manufacturer
    b[16:19] = b"TST"         # game name
    b[19] = 0x20              # game type
    b[20] = 0x00              # version
    b[21] = side              # side number
    b[22] = 0x00              # disk number
    b[23] = 0x00              # disk type
    b[24] = 0x00
    b[25] = 0x01              # boot file
    return bytes(b)


def side_image(side):
    data = bytes([0x10 + side, 0x22, 0x33, 0x44])
    header = bytearray(16)
    header[0] = 0x03
    header[1] = 0                 # file number
    header[2] = 1                 # file id
    header[3:11] = b"FILE%04d" % side
    header[11:13] = struct.pack("<H", 0x6000)
    header[13:15] = struct.pack("<H", len(data))
    header[15] = 0                # program file
    body = disk_info(side) + bytes([0x02, 1]) + bytes(header) + bytes([0x04]) + data
    return body + bytes(65500 - len(body))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    image = b"FDS\x1a" + bytes([2]) + bytes(11) + side_image(0) + side_image(1)
    with open(os.path.join(out, "two_sided.fds"), "wb") as f:
        f.write(image)


if __name__ == "__main__":
    main()
