#!/usr/bin/env python3
"""Makes the picture fixtures of control_image_reference_test with tools nobody here wrote, and their
reference pixels.

usage: make_picture_references.py OUTDIR

Fixtures: PNG by ImageMagick (every colour type and bit depth the decoder reads, Adam7, every filter
choice, compression levels and strategies, split IDAT chunks) and by Pillow (optimised); GIF by
ImageMagick (plain, interlaced, an animation) and gifsicle (an optimised animation: sub-rectangles and
transparency); TIFF by ImageMagick and libtiff's tiffcp (none, LZW with and without the predictor,
PackBits, strips, both byte orders; RGB, RGBA without extra samples, CMYK, grey at 1, 4 and 8 bits,
palette); TGA by ImageMagick, netpbm's ppmtotga and Pillow (types 1, 2, 3, 9, 10, 11; 24 and 32 bits)
and 16-bit and top-down files written here byte by byte.

Larger pictures (LW x LH, with noise, so that LZW tables fill, codes reach 12 bits and clear codes
follow) go to manifest_large.txt: GIF by ImageMagick and gifsicle, TIFF with LZW by ImageMagick and
tiffcp (with and without the predictor). Their prefixes are not tried (too many).

References: Pillow's RGBA pixels (PNG, TGA), ImageMagick's (TIFF, and each GIF frame coalesced). A
manifest.txt line per check: format fixture reference width height mode, where mode is "exact"
(RGBA equal), "rgb" (RGB equal, alpha ignored: palette and grey PNGs, whose tRNS the decoder ignores),
"cmyk" (RGB within 2 levels), "field5" (16-bit TGA: the top 5 bits of each channel equal) or "gif"
(where the reference is opaque, RGB equal and opaque; where it is transparent, transparent).
Tools that are missing leave their fixtures out.
"""
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

OUT = sys.argv[1]
manifest = []
W, H = 37, 29


def path(name):
    return os.path.join(OUT, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def have(tool):
    return shutil.which(tool) is not None


def reference_pillow(fixture, mode):
    im = Image.open(path(fixture))
    im.load()
    rgba = im.convert("RGBA")
    name = fixture + ".rgba"
    with open(path(name), "wb") as f:
        f.write(rgba.tobytes())
    manifest.append(f"{fixture.split('.')[-1]} {fixture} {name} {rgba.width} {rgba.height} {mode}")


def reference_magick(fixture, mode, frames=1):
    fmt = fixture.split(".")[-1]
    if frames == 1:
        name = fixture + ".rgba"
        run("convert", path(fixture) + "[0]", "-depth", "8", "rgba:" + path(name))
        manifest.append(f"{fmt} {fixture} {name} {W} {H} {mode}")
        return
    run("convert", path(fixture), "-coalesce", "-depth", "8", "+adjoin", "rgba:" + path(fixture + ".%d.rgba"))
    for i in range(frames):
        manifest.append(f"{fmt} {fixture} {fixture}.{i}.rgba {W} {H} {mode} {i}")


# --- Source pictures ----------------------------------------------------------------------------------
run("convert", "rose:", "-resize", f"{W}x{H}!", path("src.ppm"))
# An alpha channel that ramps across the picture.
run("convert", path("src.ppm"), "(", "-size", f"{H}x{W}", "gradient:white-black", "-rotate", "90", ")",
    "-alpha", "off", "-compose", "CopyOpacity", "-composite", path("src_alpha.png"))

# --- PNG ------------------------------------------------------------------------------------------------
if have("convert"):
    cases = [
        ("png_rgb.png", ["-define", "png:color-type=2"], "exact"),
        ("png_rgba.png", ["-define", "png:color-type=6"], "exact"),
        ("png_palette.png", ["-colors", "200", "-define", "png:color-type=3"], "rgb"),
        ("png_palette4.png", ["-colors", "14", "-define", "png:color-type=3", "-define", "png:bit-depth=4"], "rgb"),
        ("png_palette2.png", ["-colors", "4", "-define", "png:color-type=3", "-define", "png:bit-depth=2"], "rgb"),
        ("png_palette1.png", ["-colors", "2", "-define", "png:color-type=3", "-define", "png:bit-depth=1"], "rgb"),
        ("png_grey8.png", ["-colorspace", "gray", "-define", "png:color-type=0", "-define", "png:bit-depth=8"], "rgb"),
        ("png_grey4.png", ["-colorspace", "gray", "-depth", "4", "-define", "png:color-type=0",
                           "-define", "png:bit-depth=4"], "rgb"),
        ("png_grey2.png", ["-colorspace", "gray", "-depth", "2", "-define", "png:color-type=0",
                           "-define", "png:bit-depth=2"], "rgb"),
        ("png_grey1.png", ["-colorspace", "gray", "-monochrome", "-define", "png:color-type=0",
                           "-define", "png:bit-depth=1"], "rgb"),
        ("png_greyalpha.png", ["-colorspace", "gray", "-define", "png:color-type=4"], "exact"),
    ]
    for name, options, mode in cases:
        source = path("src_alpha.png") if "alpha" in name or "rgba" in name else path("src.ppm")
        for interlace in ("", "_adam7"):
            fixture = name.replace(".png", interlace + ".png")
            extra = ["-interlace", "PNG"] if interlace else []
            run("convert", source, *options, *extra, "PNG:" + path(fixture))
            reference_pillow(fixture, mode)
    # Every filter choice (0-4 fixed, 5 adaptive) and several levels and strategies.
    for filt in range(6):
        for level, strategy in ((9, 0), (1, 1), (6, 2), (4, 3), (7, 4)):
            fixture = f"png_f{filt}_l{level}_s{strategy}.png"
            run("convert", path("src_alpha.png"), "-define", f"png:compression-filter={filt}",
                "-define", f"png:compression-level={level}", "-define", f"png:compression-strategy={strategy}",
                "PNG32:" + path(fixture))
            reference_pillow(fixture, "exact")
# Pillow's writer, optimised; split IDAT chunks.
Image.open(path("src.ppm")).save(path("png_pillow.png"), optimize=True)
reference_pillow("png_pillow.png", "exact")
data = open(path("png_pillow.png"), "rb").read()
pos, chunks = 8, []
while pos < len(data):
    (length,) = struct.unpack(">I", data[pos:pos + 4])
    chunks.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]))
    pos += length + 12


def chunk(kind, body):
    import zlib
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


out = bytearray(data[:8])
for kind, body in chunks:
    if kind == b"IDAT":
        for i in range(0, len(body), 100):
            out += chunk(b"IDAT", body[i:i + 100])
    else:
        out += chunk(kind, body)
open(path("png_split.png"), "wb").write(out)
reference_pillow("png_split.png", "exact")

# --- GIF ------------------------------------------------------------------------------------------------
if have("convert"):
    run("convert", path("src.ppm"), "-colors", "200", path("gif_plain.gif"))
    reference_magick("gif_plain.gif", "gif")
    run("convert", path("src.ppm"), "-colors", "64", "-interlace", "GIF", path("gif_interlaced.gif"))
    reference_magick("gif_interlaced.gif", "gif")
    # Three frames: the picture, flipped, rolled; 100 ms each, looping.
    run("convert", path("src.ppm"), "-colors", "128", path("f0.gif"))
    run("convert", path("src.ppm"), "-flip", "-colors", "128", path("f1.gif"))
    run("convert", path("src.ppm"), "-roll", "+9+0", "-colors", "128", path("f2.gif"))
    run("convert", "-delay", "10", "-loop", "0", path("f0.gif"), path("f1.gif"), path("f2.gif"),
        path("gif_anim.gif"))
    reference_magick("gif_anim.gif", "gif", 3)
    if have("gifsicle"):
        # Small changes between frames, optimised into sub-rectangles with transparency.
        run("convert", path("src.ppm"), "-colors", "100", "+dither", path("g0.gif"))
        run("convert", path("g0.gif"), "-fill", "red", "-draw", "rectangle 5,5 12,12", path("g1.gif"))
        run("convert", path("g1.gif"), "-fill", "blue", "-draw", "rectangle 20,8 30,20", path("g2.gif"))
        subprocess.run(["gifsicle", "--colors", "256", "-O3", "--delay", "20", "--loopcount=3", path("g0.gif"),
                        path("g1.gif"), path("g2.gif"), "-o", path("gif_gifsicle.gif")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reference_magick("gif_gifsicle.gif", "gif", 3)

# --- TIFF -----------------------------------------------------------------------------------------------
if have("convert"):
    sources = [
        ("tiff_rgb.tif", [path("src.ppm"), "-depth", "8"], "exact"),
        ("tiff_rgba.tif", [path("src_alpha.png"), "-depth", "8", "-define", "tiff:alpha=unspecified"], "exact"),
        ("tiff_cmyk.tif", [path("src.ppm"), "-colorspace", "cmyk", "-depth", "8"], "cmyk"),
        ("tiff_grey8.tif", [path("src.ppm"), "-colorspace", "gray", "-depth", "8"], "exact"),
        ("tiff_grey4.tif", [path("src.ppm"), "-colorspace", "gray", "-depth", "4"], "exact"),
        ("tiff_grey1.tif", [path("src.ppm"), "-monochrome"], "exact"),
        ("tiff_palette.tif", [path("src.ppm"), "-colors", "60", "-type", "palette", "-depth", "8"], "exact"),
    ]
    for name, args, mode in sources:
        run("convert", *args, "-compress", "none", path(name))
        reference_magick(name, mode)
        if have("tiffcp"):
            for tag, options in (("lzw", ["-c", "lzw"]), ("lzwp", ["-c", "lzw:2"]), ("packbits", ["-c", "packbits"]),
                                 ("strips", ["-c", "lzw", "-r", "5"]), ("msb", ["-B", "-c", "packbits", "-r", "3"])):
                if tag == "lzwp" and ("grey1" in name or "grey4" in name):
                    continue  # the predictor needs 8-bit samples
                fixture = name.replace(".tif", f"_{tag}.tif")
                run("tiffcp", *options, path(name), path(fixture))
                reference_magick(fixture, mode)

# --- TGA ------------------------------------------------------------------------------------------------
if have("convert"):
    run("convert", path("src.ppm"), "-compress", "none", path("tga_rgb.tga"))
    reference_pillow("tga_rgb.tga", "exact")
    run("convert", path("src.ppm"), "-compress", "RLE", path("tga_rgb_rle.tga"))
    reference_pillow("tga_rgb_rle.tga", "exact")
    run("convert", path("src_alpha.png"), "-compress", "RLE", path("tga_rgba_rle.tga"))
    reference_pillow("tga_rgba_rle.tga", "exact")
if have("ppmtotga"):
    for tag, options in (("cmap", ["-cmap"]), ("cmap_raw", ["-cmap", "-norle"]), ("mono", ["-mono"]),
                         ("mono_raw", ["-mono", "-norle"]), ("rgb_ppm", ["-rgb"])):
        source = path("src.ppm")
        if "cmap" in tag:
            run("convert", path("src.ppm"), "-colors", "100", path("src100.ppm"))
            source = path("src100.ppm")
        with open(path(f"tga_{tag}.tga"), "wb") as f:
            subprocess.run(["ppmtotga", *options, source], stdout=f, stderr=subprocess.DEVNULL, check=True)
        reference_pillow(f"tga_{tag}.tga", "exact")
for tag, compression in (("pillow_rle", "tga_rle"), ("pillow_raw", None)):
    im = Image.open(path("src_alpha.png")).convert("RGBA")
    if compression:
        im.save(path(f"tga_{tag}.tga"), compression=compression)
    else:
        im.save(path(f"tga_{tag}.tga"))
    reference_pillow(f"tga_{tag}.tga", "exact")
# 16-bit (A1R5G5B5) and 15-bit pixels, and a top-down 24-bit file, byte by byte.
src = Image.open(path("src.ppm")).convert("RGB")
for depth in (15, 16):
    body = bytearray()
    for y in range(H - 1, -1, -1):
        for x in range(W):
            r, g, b = src.getpixel((x, y))
            body += struct.pack("<H", (0x8000 if depth == 16 else 0) | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, depth, 1 if depth == 16 else 0)
    open(path(f"tga_{depth}.tga"), "wb").write(header + body)
    if depth == 16:
        reference_pillow(f"tga_{depth}.tga", "field5")
    else:  # Pillow reads no 15-bit files: the picture the fields were taken from
        open(path("tga_15.tga.rgba"), "wb").write(src.convert("RGBA").tobytes())
        manifest.append(f"tga tga_15.tga tga_15.tga.rgba {W} {H} field5")
body = bytearray()
for y in range(H):
    for x in range(W):
        r, g, b = src.getpixel((x, y))
        body += bytes((b, g, r))
open(path("tga_topdown.tga"), "wb").write(struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, W, H, 24, 0x20) + body)
reference_pillow("tga_topdown.tga", "exact")

with open(path("manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")

# --- Larger LZW pictures ----------------------------------------------------------------------------------
LW, LH = 403, 301
large = []


def reference_large(fixture, mode):
    name = fixture + ".rgba"
    run("convert", path(fixture) + "[0]", "-depth", "8", "rgba:" + path(name))
    large.append(f"{fixture.split('.')[-1]} {fixture} {name} {LW} {LH} {mode}")


if have("convert"):
    run("convert", "rose:", "-resize", f"{LW}x{LH}!", "-attenuate", "0.6", "+noise", "Gaussian", "-depth", "8",
        path("large.ppm"))
    run("convert", path("large.ppm"), "-colors", "256", path("large_magick.gif"))
    reference_large("large_magick.gif", "gif")
    run("convert", path("large.ppm"), "-colors", "16", "-interlace", "GIF", path("large_magick16.gif"))
    reference_large("large_magick16.gif", "gif")
    if have("gifsicle"):
        subprocess.run(["gifsicle", "-O3", path("large_magick.gif"), "-o", path("large_gifsicle.gif")], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        reference_large("large_gifsicle.gif", "gif")
    run("convert", path("large.ppm"), "-compress", "lzw", path("large_magick_lzw.tif"))
    reference_large("large_magick_lzw.tif", "exact")
    run("convert", path("large.ppm"), "-colorspace", "gray", "-compress", "lzw", path("large_magick_grey.tif"))
    reference_large("large_magick_grey.tif", "exact")
    if have("tiffcp"):
        run("convert", path("large.ppm"), "-compress", "none", path("large_plain.tif"))
        for tag, options in (("lzw", ["-c", "lzw"]), ("lzwp", ["-c", "lzw:2"]), ("lzw_strips", ["-c", "lzw", "-r", "7"]),
                             ("lzw_msb", ["-B", "-c", "lzw:2", "-r", "64"])):
            fixture = f"large_tiffcp_{tag}.tif"
            run("tiffcp", *options, path("large_plain.tif"), path(fixture))
            reference_large(fixture, "exact")
with open(path("manifest_large.txt"), "w") as f:
    f.write("\n".join(large) + "\n")
