"""Makes the pictures of the picture tests, with Pillow and ImageMagick.

    python3 make_pictures.py RECIPES.json FOLDER

RECIPES.json is a list of pictures, each an object with:
  file         the name to write in FOLDER; its ending gives the format
  size         [width, height] of the picture as it is seen (upright)
  fill         the colour of every pixel no block covers, default [0, 0, 0, 255]
  blocks       [[x0, y0, x1, y1, colour], ...]: rectangles, x1 and y1 not included, drawn
               in order over the fill
  mode         Pillow's mode to save in: RGB (default), RGBA, L (grey: red of the colour),
               1 (bilevel: lit where red is not 0), I;16 (16-bit grey: red times 257),
               CMYK (the colours are then cyan, magenta, yellow, black)
  save         further options of Pillow's save (quality, subsampling, lossless, ...), an
               object
  orientation  1 to 8: the pixels are stored turned the other way, and the file's EXIF
               (or TIFF) orientation tag says how to turn them upright
  icc          "swap_red_green": a matrix profile whose red and green primaries are
               sRGB's green and red, so that stored red is green once converted; "srgb":
               Pillow's own sRGB profile
  imagemagick  a list of ImageMagick options: the picture is first saved as a PNG, then
               converted by `convert PNG OPTIONS... FILE` (with "orientation", the option
               -orient NAME is added, and the PNG holds the pixels as they are stored)
  bomb         instead of all of the above: [width, height] of a 1-bit grey PNG whose rows
               are all dark, written row by row, a few kilobytes that decode to
               width x height pixels
"""
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

from PIL import Image, ImageCms, ImageDraw

# The transpose that stores an upright picture so that its orientation tag turns it back
# (the inverse of what the tag asks for); ImageOps.exif_transpose undoes it.
STORE_TURNED = {
    1: None,
    2: Image.Transpose.FLIP_LEFT_RIGHT,
    3: Image.Transpose.ROTATE_180,
    4: Image.Transpose.FLIP_TOP_BOTTOM,
    5: Image.Transpose.TRANSPOSE,
    6: Image.Transpose.ROTATE_90,
    7: Image.Transpose.TRANSVERSE,
    8: Image.Transpose.ROTATE_270,
}
IMAGEMAGICK_ORIENT = {
    1: "top-left", 2: "top-right", 3: "bottom-right", 4: "bottom-left",
    5: "left-top", 6: "right-top", 7: "right-bottom", 8: "left-bottom",
}
ORIENTATION_TAG = 0x0112

# sRGB's primaries and white, adapted to D50 as ICC profiles have them.
SRGB_RED = (0.4361, 0.2225, 0.0139)
SRGB_GREEN = (0.3851, 0.7169, 0.0971)
SRGB_BLUE = (0.1431, 0.0606, 0.7141)
D50 = (0.9642, 1.0, 0.8249)


def s15fixed16(value):
    return struct.pack(">i", int(round(value * 65536)))


def xyz_tag(xyz):
    return b"XYZ \0\0\0\0" + b"".join(s15fixed16(v) for v in xyz)


def matrix_profile(red, green, blue, gamma=2.2):
    """An ICC v2 display profile of three primaries and one gamma curve."""
    description = b"panel test profile\0"
    tags = [
        (b"desc", b"desc\0\0\0\0" + struct.pack(">I", len(description)) + description
         + struct.pack(">II", 0, 0) + struct.pack(">HB", 0, 0) + b"\0" * 67),
        (b"cprt", b"text\0\0\0\0none\0"),
        (b"wtpt", xyz_tag(D50)),
        (b"rXYZ", xyz_tag(red)),
        (b"gXYZ", xyz_tag(green)),
        (b"bXYZ", xyz_tag(blue)),
    ]
    curve = b"curv\0\0\0\0" + struct.pack(">IH", 1, int(round(gamma * 256))) + b"\0\0"
    tags += [(b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    offset = 128 + 4 + 12 * len(tags)
    table, data = b"", b""
    for signature, body in tags:
        body += b"\0" * (-len(body) % 4)
        table += signature + struct.pack(">II", offset + len(data), len(body))
        data += body
    header = (struct.pack(">I", offset + len(data)) + b"lcms" + struct.pack(">I", 0x02100000)
              + b"mntrRGB XYZ " + b"\0" * 12 + b"acsp" + b"APPL" + b"\0" * 20 + struct.pack(">I", 0)
              + b"".join(s15fixed16(v) for v in D50) + b"lcms" + b"\0" * 44)
    profile = header + struct.pack(">I", len(tags)) + table + data
    ImageCms.ImageCmsProfile(io.BytesIO(profile))   # little CMS must take it
    return profile


def icc_profile(kind):
    if kind == "swap_red_green":
        return matrix_profile(SRGB_GREEN, SRGB_RED, SRGB_BLUE)
    if kind == "srgb":
        return ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    raise ValueError("unknown profile " + kind)


def pillow_colour(mode, colour):
    if mode in ("RGB",):
        return tuple(colour[:3])
    if mode in ("RGBA", "CMYK"):
        return tuple(colour[:4]) if len(colour) >= 4 else tuple(colour[:3]) + (255,)
    if mode == "L":
        return colour[0]
    if mode == "1":
        return 1 if colour[0] else 0
    if mode == "I;16":
        return colour[0] * 257
    raise ValueError("unknown mode " + mode)


def draw(recipe):
    mode = recipe.get("mode", "RGB")
    width, height = recipe["size"]
    # Pillow draws and saves 16-bit grey in mode I (a PGM with maxval 65535).
    draw_mode = "I" if mode == "I;16" else mode
    picture = Image.new(draw_mode, (width, height), pillow_colour(mode, recipe.get("fill", [0, 0, 0, 255])))
    canvas = ImageDraw.Draw(picture)
    for x0, y0, x1, y1, colour in recipe.get("blocks", []):
        canvas.rectangle([x0, y0, x1 - 1, y1 - 1], fill=pillow_colour(mode, colour))
    return picture


def save_pillow(picture, recipe, path, orientation):
    options = dict(recipe.get("save", {}))
    if "icc" in recipe:
        options["icc_profile"] = icc_profile(recipe["icc"])
    if orientation != 1:
        if path.lower().endswith((".tif", ".tiff")):
            options["tiffinfo"] = {ORIENTATION_TAG: orientation}
        else:
            exif = Image.Exif()
            exif[ORIENTATION_TAG] = orientation
            options["exif"] = exif.tobytes()
    picture.save(path, **options)


def bomb(path, width, height):
    """A valid 1-bit grey PNG of width x height dark pixels, compressed as it is written."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    row = b"\0" * (1 + (width + 7) // 8)   # filter byte, then the bits
    compressor = zlib.compressobj(9)
    data = b"".join(compressor.compress(row) for _ in range(height)) + compressor.flush()
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0)))
        out.write(chunk(b"IDAT", data))
        out.write(chunk(b"IEND", b""))


def make(recipe, folder):
    path = os.path.join(folder, recipe["file"])
    if "bomb" in recipe:
        bomb(path, *recipe["bomb"])
        return
    orientation = recipe.get("orientation", 1)
    picture = draw(recipe)
    if STORE_TURNED[orientation] is not None:
        picture = picture.transpose(STORE_TURNED[orientation])
    if "imagemagick" not in recipe:
        save_pillow(picture, recipe, path, orientation)
        return
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "source.png")
        picture.save(source)
        options = list(recipe["imagemagick"])
        if orientation != 1:
            options += ["-orient", IMAGEMAGICK_ORIENT[orientation]]
        subprocess.run(["convert", source] + options + [path], check=True)


def main():
    with open(sys.argv[1]) as recipe_file:
        recipes = json.load(recipe_file)
    for recipe in recipes:
        make(recipe, sys.argv[2])


if __name__ == "__main__":
    main()
