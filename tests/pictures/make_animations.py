"""Makes the animations of the animation tests with real encoders, and each frame of each
as Pillow composes it, saved as a PNG.

    python3 make_animations.py RECIPES.json FOLDER

RECIPES.json is a list of animations, each an object with:
  file       the name to write in FOLDER
  encoder    "pillow" (GIF, WebP or PNG by the file's ending), "imagemagick" (GIF),
             "gifsicle" (Pillow's GIF, optimised by gifsicle -O2 into frames that hold only
             what changes), "img2webp" (lossless), "apngasm"
  size       [width, height]
  frames     a list of frames, each a list of blocks [x0, y0, x1, y1, [r, g, b, a]] drawn
             over a fill of [0, 0, 0, 255] (x1 and y1 not included)
  fill       the colour under the blocks, default [0, 0, 0, 255]
  durations  milliseconds of each frame (GIF: a multiple of 10)
  loop       the loop count as the encoder takes it (Pillow: GIF's count of repeats,
             WebP's and PNG's of plays; 0 for ever)

For every animation it writes FILE.frameK.png (K from 0): frame K of FILE as Pillow reads
it, in RGBA (RGB when it is opaque), and FILE.frames: the number of frames.
"""
import json
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw


def draw(size, fill, blocks):
    picture = Image.new("RGBA", tuple(size), tuple(fill))
    canvas = ImageDraw.Draw(picture)
    for x0, y0, x1, y1, colour in blocks:
        canvas.rectangle([x0, y0, x1 - 1, y1 - 1], fill=tuple(colour))
    return picture


def save_pillow(frames, recipe, path):
    durations = recipe["durations"]
    if path.endswith(".gif"):
        # Opaque frames keep their colours exactly (a GIF holds at most 256 of them).
        frames = [frame.convert("RGB") for frame in frames]
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=durations, loop=recipe["loop"],
                       optimize=False, disposal=1)
    elif path.endswith(".webp"):
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=durations, loop=recipe["loop"],
                       lossless=True, exact=True)
    else:
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=durations, loop=recipe["loop"])


def make(recipe, folder):
    path = os.path.join(folder, recipe["file"])
    fill = recipe.get("fill", [0, 0, 0, 255])
    frames = [draw(recipe["size"], fill, blocks) for blocks in recipe["frames"]]
    encoder = recipe["encoder"]
    with tempfile.TemporaryDirectory() as scratch:
        sources = []
        for k, frame in enumerate(frames):
            sources.append(os.path.join(scratch, "frame%03d.png" % k))
            frame.save(sources[-1])
        durations = recipe["durations"]
        if encoder == "pillow":
            save_pillow(frames, recipe, path)
        elif encoder == "imagemagick":
            command = ["convert", "-loop", str(recipe["loop"])]
            for source, duration in zip(sources, durations):
                command += ["-delay", str(duration // 10), source]
            subprocess.run(command + [path], check=True)
        elif encoder == "gifsicle":
            plain = os.path.join(scratch, "plain.gif")
            save_pillow(frames, recipe, plain)
            subprocess.run(["gifsicle", "-O2", plain, "-o", path], check=True)
        elif encoder == "img2webp":
            command = ["img2webp", "-lossless", "-loop", str(recipe["loop"])]
            for source, duration in zip(sources, durations):
                command += ["-d", str(duration), source]
            subprocess.run(command + ["-o", path], check=True, capture_output=True)
        elif encoder == "apngasm":
            # apngasm takes one delay for all frames, in hundredths over a denominator.
            subprocess.run(["apngasm", path] + sources + [str(durations[0]), "1000", "-l%d" % recipe["loop"]],
                           check=True, capture_output=True)
        else:
            raise ValueError("unknown encoder " + encoder)
    written = Image.open(path)
    count = getattr(written, "n_frames", 1)
    for k in range(count):
        written.seek(k)
        frame = written.convert("RGBA")
        # An opaque frame as the picture without alpha that it is.
        if frame.getextrema()[3][0] == 255:
            frame = frame.convert("RGB")
        frame.save("%s.frame%d.png" % (path, k))
    with open(path + ".frames", "w") as out:
        out.write(str(count))


def main():
    with open(sys.argv[1]) as recipe_file:
        recipes = json.load(recipe_file)
    for recipe in recipes:
        make(recipe, sys.argv[2])


if __name__ == "__main__":
    main()
