#!/usr/bin/python3
"""Reads a PNG or GIF picture with Pillow as another program would, and prints what it is:

    picture FORMAT MODE WIDTH HEIGHT
    palette R,G,B,...           (the first four entries of a palette, if it has one)
    loop N | loop none          (a GIF's loop count)
    frame DURATION_MS HEX       (each frame: its 640 bytes as the board's frame, in hexadecimal)

A pixel of a colour other than the board's four gives "colour R,G,B at X,Y" and status 1.
"""
import sys

from PIL import Image, ImageSequence

CODES = {(0, 0, 0): 0, (255, 0, 0): 1, (0, 255, 0): 2, (255, 255, 0): 3}


def frame_bytes(image):
    rgb = image.convert("RGB")
    width, height = rgb.size
    packed = bytearray(width // 4 * height)
    for y in range(height):
        for x in range(width):
            colour = rgb.getpixel((x, y))
            if colour not in CODES:
                print(f"colour {','.join(map(str, colour))} at {x},{y}")
                sys.exit(1)
            packed[y * (width // 4) + x // 4] |= CODES[colour] << (6 - 2 * (x % 4))
    return bytes(packed)


def main():
    with Image.open(sys.argv[1]) as picture:
        print(f"picture {picture.format} {picture.mode} {picture.size[0]} {picture.size[1]}")
        palette = picture.getpalette()
        if palette:
            print("palette " + ",".join(map(str, palette[:12])))
        if picture.format == "GIF":
            print(f"loop {picture.info['loop']}" if "loop" in picture.info else "loop none")
        for frame in ImageSequence.Iterator(picture):
            print(f"frame {frame.info.get('duration', 0)} {frame_bytes(frame).hex()}")


if __name__ == "__main__":
    main()
