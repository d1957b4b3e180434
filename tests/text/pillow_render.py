# Draws lines of text with Pillow's monochrome rendering (fontmode "1") and its layout
# through libraqm, which shapes with HarfBuzz and orders with FriBidi, and prints what it
# drew, for the text renderer's tests to compare with. Each line of standard input asks
# for one drawing, its fields separated by tabs:
#   FONT  INDEX  SIZE  FEATURES  TEXT
# INDEX is the face in a font collection; FEATURES, such as "-liga", are OpenType features
# turned on or off, separated by commas, or empty. For each it prints the rows of the ink's
# bounding box, '#' lit and '.' dark (none for a text without ink), then a line "end".
import sys

from PIL import Image, ImageDraw, ImageFont

for request in sys.stdin.read().split("\n"):
    if not request:
        continue
    path, index, size, features, text = request.split("\t", 4)
    size = int(size)
    font = ImageFont.truetype(path, size, index=int(index), layout_engine=ImageFont.Layout.RAQM)
    image = Image.new("1", (2 * size * len(text) + 4 * size, 4 * size), 0)
    draw = ImageDraw.Draw(image)
    draw.fontmode = "1"
    draw.text((2 * size, 3 * size), text, fill=1, font=font, anchor="ls",
              features=features.split(",") if features else None)
    box = image.getbbox()
    if box is not None:
        pixels = image.load()
        for y in range(box[1], box[3]):
            print("".join("#" if pixels[x, y] else "." for x in range(box[0], box[2])))
    print("end")
