#!/usr/bin/env python3
"""Draws the icons, cursors and bitmaps of ferrow.dll from the text descriptions in art.txt.

A description starts with a head line and goes on with drawing commands, one a line:
  icon ID NAME                    a 32 x 32 and a 16 x 16 image (32 bits with an AND mask)
  cursor ID NAME HX HY            a 32 x 32 monochrome cursor with its hot spot
  bitmap ID NAME W H BITS [rle]   a W x H bitmap of 4 or 8 bits (rle: RLE8-compressed)
Icons and cursors are drawn on a design grid of 32 x 32 units (scaled for the 16 x 16 image), bitmaps
in pixels. Colours are RRGGBB; cursors use only 000000 and FFFFFF. Commands:
  fill C                          the whole picture
  rect X0 Y0 X1 Y1 C              filled rectangle, X1 and Y1 exclusive
  frame X0 Y0 X1 Y1 C             its one-unit outline
  disc CX CY R C / ring CX CY R C filled circle / its outline (one unit wide)
  line X0 Y0 X1 Y1 W C            a line W units wide
  poly C X0 Y0 X1 Y1 ...          filled polygon
  text X Y S C WORDS              letters of a 5 x 7 font, S units a dot
  hgrad X0 Y0 X1 Y1 C0 C1 / vgrad horizontal / vertical gradient
  buttons C0 C1 WORDS             a strip of 16 x 16 buttons, one letter each, letters from WORDS
Nothing is drawn where a picture is left alone: transparent in icons and cursors, the first colour
(or black) in bitmaps.

Outputs: icon<ID>.ico, cursor<ID>.cur, bitmap<ID>.bmp, and art.rc listing them as resources.

usage: gen_art.py ART_FILE OUTPUT_FOLDER"""
import os
import struct
import sys

# A 5 x 7 font: each letter as seven rows of five bits, the high bit on the left.
FONT = {
    "A": "0E 11 11 1F 11 11 11", "B": "1E 11 11 1E 11 11 1E", "C": "0E 11 10 10 10 11 0E",
    "D": "1E 11 11 11 11 11 1E", "E": "1F 10 10 1E 10 10 1F", "F": "1F 10 10 1E 10 10 10",
    "G": "0E 11 10 17 11 11 0F", "H": "11 11 11 1F 11 11 11", "I": "0E 04 04 04 04 04 0E",
    "J": "07 02 02 02 02 12 0C", "K": "11 12 14 18 14 12 11", "L": "10 10 10 10 10 10 1F",
    "M": "11 1B 15 15 11 11 11", "N": "11 11 19 15 13 11 11", "O": "0E 11 11 11 11 11 0E",
    "P": "1E 11 11 1E 10 10 10", "Q": "0E 11 11 11 15 12 0D", "R": "1E 11 11 1E 14 12 11",
    "S": "0F 10 10 0E 01 01 1E", "T": "1F 04 04 04 04 04 04", "U": "11 11 11 11 11 11 0E",
    "V": "11 11 11 11 11 0A 04", "W": "11 11 11 15 15 15 0A", "X": "11 11 0A 04 0A 11 11",
    "Y": "11 11 0A 04 04 04 04", "Z": "1F 01 02 04 08 10 1F", "0": "0E 11 13 15 19 11 0E",
    "1": "04 0C 04 04 04 04 0E", "2": "0E 11 01 02 04 08 1F", "3": "1F 02 04 02 01 11 0E",
    "4": "02 06 0A 12 1F 02 02", "5": "1F 10 1E 01 01 11 0E", "6": "06 08 10 1E 11 11 0E",
    "7": "1F 01 02 04 08 08 08", "8": "0E 11 11 0E 11 11 0E", "9": "0E 11 11 0F 01 02 0C",
    "?": "0E 11 01 02 04 00 04", "!": "04 04 04 04 04 00 04", ".": "00 00 00 00 00 0C 0C",
    "-": "00 00 00 1F 00 00 00", "+": "00 04 04 1F 04 04 00", "<": "02 04 08 10 08 04 02",
    ">": "08 04 02 01 02 04 08", "|": "04 04 04 04 04 04 04", "/": "01 01 02 04 08 10 10",
    "*": "00 04 15 0E 15 04 00", "=": "00 00 1F 00 1F 00 00", " ": "00 00 00 00 00 00 00",
}

# The 16 colours of 4-bit bitmaps (the standard VGA palette).
VGA = [0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
       0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF]


class Canvas:
    """Pixels of one picture; `scale` design units per pixel (2 for the small icon)."""

    def __init__(self, width, height, scale, background):
        self.width, self.height, self.scale = width, height, scale
        self.pixels = [[background] * width for _ in range(height)]

    def each(self, test, colour, box=None):
        """Sets the pixels whose centres pass `test`, looking only inside `box` (design units) when given."""
        x0, y0, x1, y1 = 0, 0, self.width, self.height
        if box is not None:
            x0 = max(0, int(box[0] / self.scale) - 1)
            y0 = max(0, int(box[1] / self.scale) - 1)
            x1 = min(self.width, int(box[2] / self.scale) + 2)
            y1 = min(self.height, int(box[3] / self.scale) + 2)
        for y in range(y0, y1):
            for x in range(x0, x1):
                if test((x + 0.5) * self.scale, (y + 0.5) * self.scale):
                    self.pixels[y][x] = colour


def segment_distance(px, py, x0, y0, x1, y1):
    dx, dy = x1 - x0, y1 - y0
    length = dx * dx + dy * dy
    t = 0 if length == 0 else max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / length))
    cx, cy = x0 + t * dx, y0 + t * dy
    return ((px - cx) ** 2 + (py - cy) ** 2) ** 0.5


def inside_polygon(px, py, points):
    inside = False
    n = len(points)
    for i in range(n):
        (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            inside = not inside
    return inside


def mix(c0, c1, t):
    channels = [round(((c0 >> s) & 0xFF) * (1 - t) + ((c1 >> s) & 0xFF) * t) for s in (16, 8, 0)]
    return channels[0] << 16 | channels[1] << 8 | channels[2]


def colour(word):
    return int(word, 16)


def draw_text(canvas, x, y, size, c, text):
    for ch in text:
        rows = FONT.get(ch.upper(), FONT["?"]).split()
        for r, bits in enumerate(rows):
            value = int(bits, 16)
            for col in range(5):
                if value & (0x10 >> col):
                    x0, y0 = x + col * size, y + r * size
                    canvas.each(lambda px, py, x0=x0, y0=y0: x0 <= px < x0 + size and y0 <= py < y0 + size, c,
                                (x0, y0, x0 + size, y0 + size))
        x += 6 * size


def draw_buttons(canvas, c0, c1, letters):
    for i, ch in enumerate(letters):
        left = i * 16
        box = (left, 0, left + 16, 16)
        canvas.each(lambda px, py, l=left: l + 1 <= px < l + 15 and 1 <= py < 15, c0, box)
        canvas.each(lambda px, py, l=left: (l <= px < l + 16) and (py < 1 or py >= 15 or px < l + 1 or px >= l + 15),
                    0x808080, box)
        draw_text(canvas, left + 5, 4, 1, c1, ch)


def run(canvas, command):
    words = command.split()
    op, args = words[0], words[1:]
    if op == "fill":
        canvas.each(lambda px, py: True, colour(args[0]))
    elif op in ("rect", "frame"):
        x0, y0, x1, y1 = map(float, args[:4])
        c = colour(args[4])
        if op == "rect":
            canvas.each(lambda px, py: x0 <= px < x1 and y0 <= py < y1, c, (x0, y0, x1, y1))
        else:
            canvas.each(lambda px, py: x0 <= px < x1 and y0 <= py < y1 and not (
                x0 + 1 <= px < x1 - 1 and y0 + 1 <= py < y1 - 1), c, (x0, y0, x1, y1))
    elif op in ("disc", "ring"):
        cx, cy, r = map(float, args[:3])
        c = colour(args[3])
        box = (cx - r, cy - r, cx + r, cy + r)
        if op == "disc":
            canvas.each(lambda px, py: (px - cx) ** 2 + (py - cy) ** 2 <= r * r, c, box)
        else:
            canvas.each(lambda px, py: (r - 1) ** 2 <= (px - cx) ** 2 + (py - cy) ** 2 <= r * r, c, box)
    elif op == "line":
        x0, y0, x1, y1, w = map(float, args[:5])
        c = colour(args[5])
        box = (min(x0, x1) - w, min(y0, y1) - w, max(x0, x1) + w, max(y0, y1) + w)
        canvas.each(lambda px, py: segment_distance(px, py, x0, y0, x1, y1) <= w / 2, c, box)
    elif op == "poly":
        c = colour(args[0])
        values = list(map(float, args[1:]))
        points = list(zip(values[0::2], values[1::2]))
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        canvas.each(lambda px, py: inside_polygon(px, py, points), c, (min(xs), min(ys), max(xs), max(ys)))
    elif op == "text":
        x, y, size = map(float, args[:3])
        draw_text(canvas, x, y, size, colour(args[3]), " ".join(args[4:]))
    elif op in ("hgrad", "vgrad"):
        x0, y0, x1, y1 = map(float, args[:4])
        c0, c1 = colour(args[4]), colour(args[5])
        for y in range(canvas.height):
            for x in range(canvas.width):
                px, py = (x + 0.5) * canvas.scale, (y + 0.5) * canvas.scale
                if x0 <= px < x1 and y0 <= py < y1:
                    t = (px - x0) / (x1 - x0) if op == "hgrad" else (py - y0) / (y1 - y0)
                    canvas.pixels[y][x] = mix(c0, c1, t)
    elif op == "buttons":
        draw_buttons(canvas, colour(args[0]), colour(args[1]), "".join(args[2:]))
    else:
        sys.exit(f"gen_art.py: unknown command {op}")


def read_art(path):
    pictures = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].rstrip()
            if not line:
                continue
            if not line[0].isspace():
                pictures.append({"head": line.split(), "commands": []})
            else:
                pictures[-1]["commands"].append(line.strip())
    return pictures


def draw(commands, width, height, scale, background):
    canvas = Canvas(width, height, scale, background)
    for command in commands:
        run(canvas, command)
    return canvas.pixels


def dib_header(width, height, bits, image_size, colours=0, compression=0):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, image_size, 0, 0, colours, 0)


def and_mask(pixels, transparent):
    width = len(pixels[0])
    stride = (width + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if transparent(p):
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return mask


def icon_image(pixels):
    size = len(pixels)
    body = bytearray()
    for row in reversed(pixels):
        for p in row:
            body += bytes([0, 0, 0, 0]) if p is None else bytes([p & 0xFF, (p >> 8) & 0xFF, p >> 16, 255])
    mask = and_mask(pixels, lambda p: p is None)
    return dib_header(size, size * 2, 32, len(body) + len(mask)) + body + mask


def icon_file(commands):
    images = [icon_image(draw(commands, 32, 32, 1, None)), icon_image(draw(commands, 16, 16, 2, None))]
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for image, size in zip(images, (32, 16)):
        entries += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return head + entries + b"".join(images)


def cursor_file(commands, hx, hy):
    pixels = draw(commands, 32, 32, 1, None)
    stride = 4
    xor = bytearray()
    for row in reversed(pixels):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p is not None and p != 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += bits
    mask = and_mask(pixels, lambda p: p is None)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    body = dib_header(32, 64, 1, len(xor) + len(mask)) + palette + xor + mask
    return struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, hx, hy, len(body), 22) + body


def nearest(palette, c):
    def distance(p):
        return sum((((p >> s) & 0xFF) - ((c >> s) & 0xFF)) ** 2 for s in (16, 8, 0))
    return min(range(len(palette)), key=lambda i: distance(palette[i]))


def palette_of(pixels, bits):
    if bits == 4:
        return VGA
    used = sorted({p for row in pixels for p in row})
    if len(used) <= 256:
        return used
    # More colours than entries: a 6 x 6 x 6 cube and 40 greys.
    cube = [r * 51 << 16 | g * 51 << 8 | b * 51 for r in range(6) for g in range(6) for b in range(6)]
    return cube + [round(i * 255 / 39) * 0x010101 for i in range(40)]


def rle8(rows):
    """Bottom-up rows of indexes as BI_RLE8 runs: runs of equal bytes, literal runs of 3 or more."""
    out = bytearray()
    for row in rows:
        x = 0
        n = len(row)
        while x < n:
            run = 1
            while x + run < n and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 3 or n - x < 3:
                out += bytes([run, row[x]])
                x += run
                continue
            end = x
            while end < n and end - x < 255 and not (end + 2 < n and row[end] == row[end + 1] == row[end + 2]):
                end += 1
            literal = row[x:end]
            if len(literal) < 3:
                for value in literal:
                    out += bytes([1, value])
            else:
                out += bytes([0, len(literal)]) + bytes(literal) + (b"\0" if len(literal) % 2 else b"")
            x = end
        out += b"\0\0"
    out[-2:] = b"\0\1"  # the last end of line becomes the end of the bitmap
    return bytes(out)


def bitmap_file(commands, width, height, bits, compressed):
    pixels = draw(commands, width, height, 1, 0)
    palette = palette_of(pixels, bits)
    lookup = {}
    for row in pixels:
        for p in row:
            if p not in lookup:
                lookup[p] = nearest(palette, p)
    indexes = [[lookup[p] for p in row] for row in pixels]
    table = b"".join(bytes([c & 0xFF, (c >> 8) & 0xFF, c >> 16, 0]) for c in palette)
    if compressed:
        data = rle8(list(reversed(indexes)))
        compression = 1
    else:
        stride = (width * bits + 31) // 32 * 4
        data = bytearray()
        for row in reversed(indexes):
            line = bytearray(stride)
            for x, index in enumerate(row):
                if bits == 8:
                    line[x] = index
                else:
                    line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            data += line
        compression = 0
    info = dib_header(width, height, bits, len(data), len(palette), compression)
    offset = 14 + len(info) + len(table)
    return struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset) + info + table + data


def main():
    art, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    lines = ["// Generated by gen_art.py from art.txt: the drawn icons, cursors and bitmaps of ferrow.dll."]
    for picture in read_art(art):
        head, commands = picture["head"], picture["commands"]
        kind, number = head[0], int(head[1])
        if kind == "icon":
            name, data, rc = f"icon{number}.ico", icon_file(commands), "ICON"
        elif kind == "cursor":
            name, data, rc = f"cursor{number}.cur", cursor_file(commands, int(head[3]), int(head[4])), "CURSOR"
        elif kind == "bitmap":
            width, height, bits = int(head[3]), int(head[4]), int(head[5])
            compressed = len(head) > 6 and head[6] == "rle"
            name, data, rc = f"bitmap{number}.bmp", bitmap_file(commands, width, height, bits, compressed), "BITMAP"
        else:
            sys.exit(f"gen_art.py: unknown picture kind {kind}")
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        lines.append(f'{number} {rc} "{name}"')
    with open(os.path.join(out, "art.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


main()
