#!/usr/bin/env python3
"""Prints a PBM image (P1 or P4) from a file or standard input as text: '#' for
black (1), '.' for white (0). For looking at small images and masks."""
import sys


def tokens(data, pos):
    """Yields (token, end) for the header fields, skipping whitespace and comments."""
    while True:
        while pos < len(data) and (data[pos:pos + 1].isspace() or data[pos:pos + 1] == b"#"):
            if data[pos:pos + 1] == b"#":
                while pos < len(data) and data[pos:pos + 1] not in (b"\n", b"\r"):
                    pos += 1
            else:
                pos += 1
        start = pos
        while pos < len(data) and not data[pos:pos + 1].isspace() and data[pos:pos + 1] != b"#":
            pos += 1
        yield data[start:pos], pos


def main():
    data = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else sys.stdin.buffer.read()
    magic = data[:2]
    fields = tokens(data, 2)
    cols, _ = next(fields)
    rows, end = next(fields)
    cols, rows = int(cols), int(rows)
    if magic == b"P4":
        raster = data[end + 1:]
        stride = (cols + 7) // 8
        for r in range(rows):
            row = raster[r * stride:(r + 1) * stride]
            print("".join("#" if row[c // 8] >> (7 - c % 8) & 1 else "." for c in range(cols)))
    else:
        bits = [b for b in data[end:].split(b"\n") if not b.lstrip().startswith(b"#")]
        pixels = [ch for ch in b"".join(bits).decode() if ch in "01"]
        for r in range(rows):
            print("".join("#" if p == "1" else "." for p in pixels[r * cols:(r + 1) * cols]))


if __name__ == "__main__":
    main()
