# Draws one line of text with Pillow's own monochrome rendering (fontmode "1", its basic
# layout) and prints what it drew, for the text renderer's test to compare with:
#   pillow_render.py FONT SIZE TEXT [raqm]
# SIZE 0 is the largest whose ascent plus descent fit 32 rows. Pillow's basic layout adds a
# font's kerning as 1/64 of its value (Pillow 9.4), so that it draws no kerning in effect;
# "raqm" lays the glyphs out through HarfBuzz instead, kerned but at unhinted positions.
# prints the size, then the rows of the ink's bounding box, '#' lit and '.' dark.
import sys

from PIL import Image, ImageDraw, ImageFont

path, size, text = sys.argv[1], int(sys.argv[2]), sys.argv[3]
layout = ImageFont.Layout.RAQM if sys.argv[4:] == ["raqm"] else ImageFont.Layout.BASIC
if size == 0:
    size = max(s for s in range(1, 65)
               if sum(ImageFont.truetype(path, s, layout_engine=ImageFont.Layout.BASIC).getmetrics()) <= 32)
font = ImageFont.truetype(path, size, layout_engine=layout)
image = Image.new("1", (40 * len(text) + 80, 96), 0)
draw = ImageDraw.Draw(image)
draw.fontmode = "1"
draw.text((40, 64), text, fill=1, font=font, anchor="ls")
box = image.getbbox()
print(size)
if box is not None:
    pixels = image.load()
    for y in range(box[1], box[3]):
        print("".join("#" if pixels[x, y] else "." for x in range(box[0], box[2])))
