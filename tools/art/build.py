#!/usr/bin/python3
"""Renders the drawings of tools/art and writes the start page and the icons.

Outputs: dist/index.html (from index.html.in, images inlined, CRLF line ends),
icons/*.png, icons/icon.ico, icons/icon.icns and icons/window_icon.rgba.
Needs python3 with PIL and rsvg-convert (librsvg).
"""

import argparse
import base64
import io
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image

ART = pathlib.Path(__file__).resolve().parent
ROOT = ART.parent.parent
# Files this script writes, relative to the output root (the repository by default).
OUTPUTS = ["dist/index.html", "icons/16x16.png", "icons/24x24.png", "icons/32x32.png",
           "icons/48x48.png", "icons/64x64.png", "icons/128x128.png", "icons/256x256.png",
           "icons/128x128@2x.png", "icons/icon.ico", "icons/icon.icns", "icons/window_icon.rgba"]

BRAND_ORANGE = (0xE8, 0x5D, 0x26)
RIDER_SIZE = (1100, 806)
LOGO_SIZE = (1200, 674)
# Sizes of the executable's icon group, in the group's order.
ICON_GROUP_SIZES = (32, 16, 24, 48, 64, 256)
# Below this size the wordmark's letters would blur; a plain stroke stands in.
WORDMARK_MIN_SIZE = 64
# icns entry types holding PNG data, by pixel size.
ICNS_TYPES = ((b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128),
              (b"ic08", 256), (b"ic09", 512), (b"ic11", 32), (b"ic12", 64),
              (b"ic13", 256), (b"ic14", 512))


def render(svg_text, width, height):
    """Rasterises SVG text at the given size; relative references resolve in ART."""
    with tempfile.TemporaryDirectory() as scratch:
        for shared in ART.glob("*.svg"):
            shutil.copy(shared, scratch)
        source = pathlib.Path(scratch) / "drawing.svg"
        source.write_text(svg_text, encoding="utf-8")
        png = subprocess.run(
            ["rsvg-convert", "-w", str(width), "-h", str(height), str(source)],
            check=True, capture_output=True).stdout
    image = Image.open(io.BytesIO(png))
    image.load()
    if image.size != (width, height):
        sys.exit(f"rsvg-convert gave {image.size}, wanted {(width, height)}")
    return image.convert("RGBA")


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=True)
    return out.getvalue()


def white_on_transparent(image, mode):
    """Keeps only the coverage of a white drawing, as grey+alpha or RGBA."""
    alpha = image.getchannel("A")
    if mode == "LA":
        return Image.merge("LA", (Image.new("L", image.size, 255), alpha))
    white = Image.new("L", image.size, 255)
    return Image.merge("RGBA", (white, white, white, alpha))


def set_shown(svg, element_id, shown):
    """Shows or hides the element with the given id by its display attribute."""
    pattern = re.compile(r'<[^>]*\bid="%s"[^>]*>' % re.escape(element_id))
    tag = pattern.search(svg)
    if not tag:
        sys.exit(f"icon.svg has no element {element_id}")
    plain = re.sub(r'\s+display="[^"]*"', "", tag.group(0))
    if not shown:
        plain = plain.replace(f'id="{element_id}"', f'id="{element_id}" display="none"')
    return svg[:tag.start()] + plain + svg[tag.end():]


def icon_svg(size):
    svg = (ART / "icon.svg").read_text(encoding="utf-8")
    lettered = size >= WORDMARK_MIN_SIZE
    svg = set_shown(svg, "wordmark", lettered)
    return set_shown(svg, "wordmark-stroke", not lettered)


def icon_png(size):
    """One icon size: the drawing flattened on the brand orange, every pixel opaque."""
    drawing = render(icon_svg(size), size, size)
    ground = Image.new("RGBA", (size, size), BRAND_ORANGE + (255,))
    ground.alpha_composite(drawing)
    return png_bytes(ground.convert("RGB").convert("RGBA"))


def ico_file(pngs):
    """An ICO directory whose entries are the given PNG files (size 256 written as 0)."""
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = len(header) + 16 * len(pngs)
    entries, data = b"", b""
    for size, png in pngs:
        side = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
        data += png
    return header + entries + data


def icns_file(png_for_size):
    body = b""
    for kind, size in ICNS_TYPES:
        png = png_for_size(size)
        body += kind + struct.pack(">I", 8 + len(png)) + png
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def build_icons(icons):
    cache = {}

    def png_for_size(size):
        if size not in cache:
            cache[size] = icon_png(size)
        return cache[size]

    icons.mkdir(parents=True, exist_ok=True)
    for size in sorted(set(ICON_GROUP_SIZES) | {128}):
        (icons / f"{size}x{size}.png").write_bytes(png_for_size(size))
    (icons / "128x128@2x.png").write_bytes(png_for_size(256))
    (icons / "icon.ico").write_bytes(
        ico_file([(size, png_for_size(size)) for size in ICON_GROUP_SIZES]))
    (icons / "icon.icns").write_bytes(icns_file(png_for_size))
    window_icon = Image.open(io.BytesIO(png_for_size(32))).convert("RGBA")
    (icons / "window_icon.rgba").write_bytes(window_icon.tobytes())


def build_page(dist):
    def inline(name, size, mode):
        svg = (ART / name).read_text(encoding="utf-8")
        png = png_bytes(white_on_transparent(render(svg, *size), mode))
        return base64.b64encode(png).decode("ascii")

    page = (ART / "index.html.in").read_text(encoding="utf-8")
    page = page.replace("@RIDER_PNG@", inline("rider.svg", RIDER_SIZE, "LA"))
    page = page.replace("@LOGO_PNG@", inline("logo.svg", LOGO_SIZE, "RGBA"))
    lines = page.replace("\r\n", "\n").split("\n")
    dist.mkdir(parents=True, exist_ok=True)
    (dist / "index.html").write_bytes("\r\n".join(lines).encode("utf-8"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output-root", type=pathlib.Path, default=ROOT,
                        help="where dist/ and icons/ are written (default: the repository)")
    parser.add_argument("--list", action="store_true", help="print the files written, one a line")
    arguments = parser.parse_args()
    if arguments.list:
        print("\n".join(OUTPUTS))
        return
    build_page(arguments.output_root / "dist")
    build_icons(arguments.output_root / "icons")


if __name__ == "__main__":
    main()
