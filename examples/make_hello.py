#!/usr/bin/env python3
"""Writes hello.rgb: an 80 x 32 raw RGB picture (a green border, "HI" in red, a yellow dot)."""
import pathlib

WIDTH, HEIGHT = 80, 32
DARK, RED, GREEN, YELLOW = (0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0)

pixels = [[DARK] * WIDTH for _ in range(HEIGHT)]


def fill(x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            pixels[y][x] = colour


fill(0, 0, WIDTH, 1, GREEN)
fill(0, HEIGHT - 1, WIDTH, HEIGHT, GREEN)
fill(0, 0, 1, HEIGHT, GREEN)
fill(WIDTH - 1, 0, WIDTH, HEIGHT, GREEN)
fill(20, 6, 24, 26, RED)
fill(32, 6, 36, 26, RED)
fill(24, 14, 32, 18, RED)
fill(44, 6, 48, 26, RED)
fill(56, 20, 60, 26, YELLOW)

out = pathlib.Path(__file__).with_name("hello.rgb")
out.write_bytes(bytes(v for row in pixels for p in row for v in p))
