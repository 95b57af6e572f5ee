#!/usr/bin/env python3
"""Draws the slideshow's control bar: a 222 x 59 picture, 24-bit BMP, with five buttons (previous,
stop, pause, play, next) and the close mark, whose places match the hit areas of the slideshow
template's buttons and its close element.

usage: gen_control_bar.py OUT.bmp

Shapes are drawn with 4 x 4 samples per pixel for smooth edges; the picture is the same on every run.
"""
import struct
import sys

WIDTH, HEIGHT = 222, 59
SAMPLES = 4  # samples per pixel along each axis

# Button faces (x, y, width, height in pixels of the picture), in the template's button order.
BUTTONS = {
    "prev": (8, 14, 31, 32),
    "halt": (43, 13, 30, 33),
    "break": (78, 13, 31, 33),
    "play": (112, 8, 40, 42),
    "nexts": (154, 12, 32, 34),
}

CLOSE = (191, 7, 13, 13)  # the close mark's box

BAR_TOP = (0x3A, 0x40, 0x4A)     # the bar's gradient, top to bottom (r, g, b)
BAR_BOTTOM = (0x14, 0x17, 0x1C)
EDGE = (0x6A, 0x74, 0x82)        # the bar's outline
FACE = (0x26, 0x2B, 0x33)        # a button's face
SYMBOL = (0xE8, 0xEE, 0xF4)      # the symbols
PLAY_RING = (0x4F, 0x9C, 0xE0)   # the ring around play
OUTSIDE = (0, 0, 0)              # behind the rounded corners: the slideshow's black


def rounded_rect(x, y, w, h, r):
    def inside(px, py):
        if px < x or py < y or px >= x + w or py >= y + h:
            return False
        cx = min(max(px, x + r), x + w - r)
        cy = min(max(py, y + r), y + h - r)
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def triangle(a, b, c):
    def side(p, q, px, py):
        return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])
    def inside(px, py):
        s1, s2, s3 = side(a, b, px, py), side(b, c, px, py), side(c, a, px, py)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return inside


def box(x, y, w, h):
    return lambda px, py: x <= px < x + w and y <= py < y + h


def union(*shapes):
    return lambda px, py: any(s(px, py) for s in shapes)


def ring(cx, cy, outer, inner):
    return lambda px, py: inner * inner < (px - cx) ** 2 + (py - cy) ** 2 <= outer * outer


def segment(ax, ay, bx, by, half_width):
    def inside(px, py):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
        cx, cy = ax + t * dx, ay + t * dy
        return (px - cx) ** 2 + (py - cy) ** 2 <= half_width * half_width
    return inside


def symbol_of(name, x, y, w, h):
    cx, cy = x + w / 2, y + h / 2
    s = min(w, h) * 0.28
    if name == "prev":
        return union(triangle((cx, cy - s), (cx, cy + s), (cx - s, cy)),
                     triangle((cx + s, cy - s), (cx + s, cy + s), (cx, cy)))
    if name == "nexts":
        return union(triangle((cx - s, cy - s), (cx - s, cy + s), (cx, cy)),
                     triangle((cx, cy - s), (cx, cy + s), (cx + s, cy)))
    if name == "halt":
        return box(cx - s * 0.85, cy - s * 0.85, s * 1.7, s * 1.7)
    if name == "break":
        return union(box(cx - s * 0.85, cy - s, s * 0.6, s * 2), box(cx + s * 0.25, cy - s, s * 0.6, s * 2))
    if name == "play":
        return triangle((cx - s * 0.55, cy - s * 0.95), (cx - s * 0.55, cy + s * 0.95), (cx + s * 0.95, cy))
    raise ValueError(name)


def layers():
    """The shapes from bottom to top with their colours; None means the bar's gradient."""
    out = [(rounded_rect(0, 0, WIDTH, HEIGHT, 10), EDGE), (rounded_rect(1, 1, WIDTH - 2, HEIGHT - 2, 9), None)]
    for name, (x, y, w, h) in BUTTONS.items():
        if name == "play":
            r = min(w, h) / 2
            out.append((circle(x + w / 2, y + h / 2, r), FACE))
            out.append((ring(x + w / 2, y + h / 2, r, r - 2.5), PLAY_RING))
        else:
            out.append((rounded_rect(x, y, w, h, 6), FACE))
        out.append((symbol_of(name, x, y, w, h), SYMBOL))
    x, y, w, h = CLOSE
    out.append((rounded_rect(x, y, w, h, 2), SYMBOL))
    out.append((union(segment(x + 3.5, y + 3.5, x + w - 3.5, y + h - 3.5, 1.1),
                      segment(x + w - 3.5, y + 3.5, x + 3.5, y + h - 3.5, 1.1)), BAR_BOTTOM))
    return out


def gradient(py):
    t = py / (HEIGHT - 1)
    return tuple(a + (b - a) * t for a, b in zip(BAR_TOP, BAR_BOTTOM))


def pixel(x, y, shapes):
    total = [0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px, py = x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES
            colour = OUTSIDE
            for inside, fill in shapes:
                if inside(px, py):
                    colour = gradient(py) if fill is None else fill
            for i in range(3):
                total[i] += colour[i]
    n = SAMPLES * SAMPLES
    return tuple(int(round(c / n)) for c in total)


def bmp(pixels):
    stride = (WIDTH * 3 + 3) & ~3
    rows = []
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(WIDTH):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    shapes = layers()
    pixels = [[pixel(x, y, shapes) for x in range(WIDTH)] for y in range(HEIGHT)]
    with open(sys.argv[1], "wb") as f:
        f.write(bmp(pixels))


if __name__ == "__main__":
    main()
