#!/usr/bin/env python3
"""Writes the committed seed inputs of the fuzz targets into fuzz/seeds/.

    python3 fuzz/make_seeds.py

Every seed is built here byte by byte, so the output is the same on every run. The GIF
seeds are small files of the shapes that broke GIF decoders elsewhere (huge or empty
descriptors, damaged code streams, cut-off data, odd block structure); the LZW seeds are
the image data of those files behind the line-width header that fuzz_lzw_decode reads; the
HTTP seeds are request heads of every kind the room checks.
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds")

BOARD_PALETTE = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 0)]


class Rng:
    """xorshift32: the same pseudo-random bytes on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x


# ---------------------------------------------------------------- LZW code streams


def pack_codes(codes, min_size):
    """Packs codes least significant bit first with the widths a GIF decoder reads them at.

    The width follows the decoder's table: it grows when the next free slot reaches
    2^width, up to 12 bits, and falls back to min_size + 1 at every clear code. Codes may
    be anything (also damaged ones); the packing only tracks how a decoder would count.
    """
    clear = 1 << min_size
    end = clear + 1
    first_free = clear + 2
    width = min_size + 1
    next_free = first_free
    first_after_clear = True
    acc = 0
    bits = 0
    out = bytearray()
    for code in codes:
        acc |= (code & ((1 << width) - 1)) << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
        if code == clear:
            width = min_size + 1
            next_free = first_free
            first_after_clear = True
        elif code == end:
            break
        elif first_after_clear:
            first_after_clear = False
        else:
            if next_free < (1 << width):
                next_free += 1
            if next_free == (1 << width) and width < 12:
                width += 1
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def encode_codes(indices, min_size, clear_when_full=True, leading_clear=True, end_code=True):
    """A plain GIF LZW encoder; returns the code list."""
    clear = 1 << min_size
    end = clear + 1
    table = {}
    next_code = clear + 2
    codes = [clear] if leading_clear else []
    current = None
    for index in indices:
        if current is None:
            current = (index,)
            continue
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        codes.append(table[current] if len(current) > 1 else current[0])
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
        elif clear_when_full:
            codes.append(clear)
            table = {}
            next_code = clear + 2
        current = (index,)
    if current is not None:
        codes.append(table[current] if len(current) > 1 else current[0])
    if end_code:
        codes.append(end)
    return codes


def sub_blocks(data, terminator=True, block=255):
    out = bytearray()
    for start in range(0, len(data), block):
        chunk = data[start:start + block]
        out.append(len(chunk))
        out += chunk
    if terminator:
        out.append(0)
    return bytes(out)


def image_data(codes, min_size, terminator=True, size_byte=None):
    size = min_size if size_byte is None else size_byte
    return bytes([size]) + sub_blocks(pack_codes(codes, min_size), terminator)


# ---------------------------------------------------------------- GIF files


def color_table(entries, bits):
    table = bytearray()
    for i in range(1 << bits):
        table += bytes(entries[i % len(entries)])
    return bytes(table)


def header(version=b"89a", global_bits=None, palette=BOARD_PALETTE, size_field=1):
    packed = 0
    table = b""
    if global_bits is not None:
        packed = 0x80 | (global_bits - 1)
        table = color_table(palette, global_bits)
    else:
        packed = size_field & 7
    return b"GIF" + version + struct.pack("<HHBBB", 80, 32, packed, 0, 0) + table


def descriptor(width, height, local_bits=None, palette=BOARD_PALETTE, interlace=False):
    packed = 0x40 if interlace else 0
    table = b""
    if local_bits is not None:
        packed |= 0x80 | (local_bits - 1)
        table = color_table(palette, local_bits)
    return b"," + struct.pack("<HHHHB", 0, 0, width, height, packed) + table


def extension(label, blocks):
    out = bytearray(b"!" + bytes([label]))
    for block in blocks:
        out.append(len(block))
        out += block
    out.append(0)
    return bytes(out)


def banner_indices(width, height, colors, rng):
    """Text-like runs: blocks of lit dots on a dark ground, a few colours per glyph."""
    out = []
    glyph_bits = [rng.next() for _ in range(64)]
    for y in range(height):
        for x in range(width):
            glyph = glyph_bits[(x // 6) % 64]
            column, row = x % 6, y % 8
            lit = column < 5 and row < 7 and (glyph >> (column * 7 + row) % 32) & 1
            out.append(((x // 6) % (colors - 1)) + 1 if lit else 0)
    return out


def gradient_indices(width, height, colors, rng):
    return [((x + y) // 3 + (rng.next() & 3)) % colors for y in range(height) for x in range(width)]


def gif_file(width, height, indices, min_size=2, global_bits=2, before=b"", after=b";",
             codes=None, data=None, **desc):
    if data is None:
        if codes is None:
            codes = encode_codes(indices, min_size)
        data = image_data(codes, min_size)
    return header(global_bits=global_bits) + before + descriptor(width, height, **desc) + data + after


def gif_seeds():
    rng = Rng(0x2545F491)
    seeds = {}
    board = banner_indices(80, 32, 4, rng)
    seeds["board_80x32"] = gif_file(80, 32, board)
    seeds["width_81"] = gif_file(81, 32, banner_indices(81, 32, 4, rng))
    seeds["height_16"] = gif_file(80, 16, board[:80 * 16])
    seeds["interlaced_local_table"] = (header(global_bits=1) +
                                       descriptor(80, 32, local_bits=2, interlace=True) +
                                       image_data(encode_codes(board, 2), 2) + b";")
    seeds["other_version"] = header(version=b"99z", global_bits=2) + descriptor(8, 2) + \
        image_data(encode_codes([1, 2, 3, 0] * 4, 2), 2) + b";"
    seeds["extensions_and_stray_bytes"] = gif_file(
        16, 4, banner_indices(16, 4, 4, rng),
        before=extension(0xFE, [b"made for the board", b"second comment block"]) +
        extension(0xF9, [bytes([5, 10, 0, 3])]) +
        extension(0xFF, [b"NETSCAPE2.0", bytes([1, 0, 0])]) + b"\x00\x17\x99")
    seeds["end_code_early"] = gif_file(80, 32, board[:80 * 5 + 17])
    full = gif_file(80, 32, board)
    seeds["cut_in_sub_block"] = full[:len(full) // 2]
    for size in (1, 10, 12, 13, 255):
        seeds[f"code_size_{size}"] = gif_file(
            8, 2, None, data=bytes([size]) + sub_blocks(bytes(rng.next() & 0xFF for _ in range(24))))
    seeds["height_0_with_data"] = gif_file(8, 0, None, codes=encode_codes([1, 2] * 8, 2))
    seeds["width_0_with_data"] = gif_file(0, 4, None, codes=encode_codes([1, 2] * 8, 2))
    seeds["huge_descriptor"] = gif_file(65535, 65535, None, codes=encode_codes([1, 2, 3] * 40, 2))
    seeds["huge_width_one_row"] = gif_file(65535, 1, None, codes=encode_codes([3, 1] * 300, 2))
    seeds["width_32768"] = gif_file(32768, 1, None, codes=encode_codes([2] * 70, 2))
    noise = [rng.next() & 3 for _ in range(5000)]
    seeds["full_table_no_clear"] = gif_file(
        100, 50, None, codes=encode_codes(noise, 2, clear_when_full=False))
    seeds["code_above_next_free"] = gif_file(
        8, 4, None, codes=[4, 1, 2, 3, 40, 63, 100, 7, 9, 1, 5])
    seeds["first_code_not_a_root"] = gif_file(8, 2, None, codes=[4, 6, 7, 2, 4, 12, 1, 5])
    seeds["damaged_prefix_loop"] = gif_file(
        8, 8, None, codes=[4, 1, 7, 8, 9, 10, 11, 30, 31, 29, 28, 13, 12, 60, 5])
    # A run of one index: every code names the slot it defines, so the strings grow by one
    # index per code up to the full table, then the longest string is repeated at 12 bits.
    chain = [4, 1] + list(range(6, 4096)) + [4095] * 3 + [5]
    seeds["maximal_chain"] = gif_file(64, 64, None, codes=chain)
    seeds["more_data_than_image"] = gif_file(8, 2, None, codes=encode_codes(board[:400], 2))
    seeds["no_end_code"] = gif_file(80, 32, None, codes=encode_codes(board, 2, end_code=False))
    seeds["stray_block_after_end"] = gif_file(
        80, 32, board, after=b"\x05hello\x00;")
    seeds["index_beyond_palette"] = gif_file(
        16, 2, None, min_size=4, codes=encode_codes([(i * 7) % 16 for i in range(32)], 4))
    seeds["no_leading_clear"] = gif_file(
        80, 32, None, codes=encode_codes(board, 2, leading_clear=False))
    second = descriptor(8, 2) + image_data(encode_codes([1, 0] * 8, 2), 2)
    seeds["two_images_smaller_second"] = (
        header(global_bits=8, palette=BOARD_PALETTE) + descriptor(16, 2) +
        image_data(encode_codes(gradient_indices(16, 2, 256, rng), 8), 8) + second + b";")
    seeds["no_color_table"] = header(global_bits=None, size_field=1) + descriptor(8, 2) + \
        image_data(encode_codes([0, 1, 2, 3] * 4, 2), 2) + b";"
    seeds["local_smaller_than_global"] = (
        header(global_bits=8) + descriptor(16, 4, local_bits=1) +
        image_data(encode_codes([(i * 3) % 8 for i in range(64)], 3), 3) + b";")
    seeds["colors_out_of_range"] = (
        header(global_bits=3, palette=[(128, 0, 0), (0, 0, 0), (250, 8, 0), (10, 255, 0)]) +
        descriptor(8, 2) + image_data(encode_codes(list(range(8)) * 2, 3), 3) + b";")
    seeds["code_size_9"] = gif_file(
        32, 32, None, min_size=9, codes=encode_codes([(i * 37) % 512 for i in range(1024)], 9))
    seeds["gradient_256"] = header(global_bits=8) + descriptor(64, 32) + \
        image_data(encode_codes(gradient_indices(64, 32, 256, rng), 8), 8) + b";"
    seeds["trailer_after_header"] = header(global_bits=2) + b";"
    seeds["twelve_bytes"] = header(global_bits=None)[:12]
    seeds["not_a_gif"] = b"PNG\r\n\x1a\n" + bytes(20)
    seeds["extension_cut_off"] = header(global_bits=2) + b"!\xfe\x10abc"
    return seeds


# ---------------------------------------------------------------- animations


def screen(width, height, global_bits=2, palette=BOARD_PALETTE):
    """An 89a header of the given logical screen with a global table."""
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | (global_bits - 1), 0, 0) +
            color_table(palette, global_bits))


def control(disposal=0, delay=10, transparent=None):
    packed = disposal << 2 | (1 if transparent is not None else 0)
    return extension(0xF9, [struct.pack("<BHB", packed, delay, transparent or 0)])


def loop(count, name=b"NETSCAPE2.0"):
    return extension(0xFF, [name, struct.pack("<BH", 1, count)])


def placed_image(left, top, width, height, indices, min_size=2, local_bits=None,
                 palette=BOARD_PALETTE, interlace=False):
    """An image at (left, top); indices in picture order, stored interlaced if asked."""
    rows = [indices[y * width:(y + 1) * width] for y in range(height)]
    if interlace:
        order = [y for first, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(first, height, step)]
        rows = [rows[y] for y in order]
    packed = 0x40 if interlace else 0
    table = b""
    if local_bits is not None:
        packed |= 0x80 | (local_bits - 1)
        table = color_table(palette, local_bits)
    stored = [i for row in rows for i in row]
    return (b"," + struct.pack("<HHHHB", left, top, width, height, packed) + table +
            image_data(encode_codes(stored, min_size), min_size))


def box(width, height, index, hole=None):
    """A box of one index, with a hole of another (a transparent index, say) in its middle."""
    out = []
    for y in range(height):
        for x in range(width):
            inside = hole is not None and width // 4 <= x < width - width // 4 and height // 4 <= y < height - height // 4
            out.append(hole if inside else index)
    return out


def anim_seeds():
    rng = Rng(0x51ED270B)
    seeds = {}
    board = banner_indices(80, 32, 4, rng)
    background = placed_image(0, 0, 80, 32, board)
    # Each disposal, with transparency: a box over the banner, then a smaller box over that.
    for disposal in range(8):
        seeds[f"disposal_{disposal}"] = (
            screen(80, 32) + control(0, 20) + background +
            control(disposal, 30, transparent=0) + placed_image(10, 4, 30, 20, box(30, 20, 1, hole=0)) +
            control(disposal, 40, transparent=3) + placed_image(20, 8, 40, 16, box(40, 16, 2, hole=3)) +
            control(0, 50) + placed_image(70, 28, 8, 4, box(8, 4, 3)) + b";")
    seeds["offsets_past_the_window"] = (
        screen(100, 40) + placed_image(0, 0, 100, 40, [(x // 7 + y) % 4 for y in range(40) for x in range(100)]) +
        control(2) + placed_image(76, 30, 20, 10, box(20, 10, 1)) +
        placed_image(79, 31, 1, 1, [2]) + placed_image(85, 35, 10, 5, box(10, 5, 3)) +
        placed_image(3, 5, 9, 7, box(9, 7, 2), local_bits=3,
                     palette=[(0, 0, 0), (0, 0, 255), (255, 255, 0), (255, 0, 0)]) + b";")
    seeds["screen_smaller_than_window"] = (
        screen(50, 20) + placed_image(0, 0, 64, 32, box(64, 32, 1, hole=2)) +
        control(1, 0) + placed_image(40, 10, 30, 20, box(30, 20, 3)) + b";")
    seeds["interlaced_at_an_offset"] = (
        screen(80, 32) + background + control(3, 1) +
        placed_image(5, 3, 37, 23, [(x + 3 * y) % 4 for y in range(23) for x in range(37)], interlace=True) +
        placed_image(0, 20, 80, 12, board[:80 * 12], interlace=True) + b";")
    seeds["delays_0_1_2_65535_loop_2"] = (
        screen(80, 32) + loop(2) + b"".join(
            control(0, delay) + placed_image(4 * i, 0, 4, 32, box(4, 32, i % 3 + 1)) for i, delay in
            enumerate((0, 1, 2, 65535))) + b";")
    seeds["loop_for_ever_animexts_after_the_first_image"] = (
        screen(80, 32) + placed_image(0, 0, 8, 8, box(8, 8, 1)) + loop(0, b"ANIMEXTS1.0") +
        control(2, 5) + placed_image(8, 8, 8, 8, box(8, 8, 2)) + b";")
    # An empty graphic control extension, stray bytes and an image: giflib takes the stray
    # bytes for a sub-block of the extension and reads the image as part of it.
    seeds["empty_control_extension_then_stray_bytes"] = (
        screen(80, 32) + placed_image(0, 0, 8, 8, box(8, 8, 1)) + b"\x21\xf9\x00" + b"\x10" + bytes(5) +
        placed_image(8, 8, 8, 8, box(8, 8, 2)) + b";")
    seeds["loop_count_1_then_another"] = (
        screen(80, 32) + loop(1) + placed_image(0, 0, 80, 32, board) + loop(5) +
        control(3, 7, transparent=1) + placed_image(30, 10, 20, 12, box(20, 12, 2, hole=1)) + b";")
    whole = (screen(80, 32) + loop(0) + background + control(1, 10) +
             placed_image(10, 10, 30, 10, box(30, 10, 2)) + control(1, 10) +
             placed_image(0, 0, 80, 32, [(x ^ y) & 3 for y in range(32) for x in range(80)]))
    seeds["third_image_cut"] = whole[:len(whole) - 40]
    seeds["third_image_code_size_1"] = (
        screen(80, 32) + background + placed_image(1, 1, 4, 4, box(4, 4, 2)) +
        b"," + struct.pack("<HHHHB", 0, 0, 4, 2, 0) + image_data(encode_codes([1, 0] * 4, 1), 1) + b";")
    seeds["no_trailer"] = screen(80, 32) + background + placed_image(2, 2, 6, 6, box(6, 6, 3))
    seeds["no_image_before_the_trailer"] = screen(80, 32) + loop(0) + control(2, 10) + b";"
    seeds["data_end_early_over_a_background"] = (
        screen(80, 32) + background + control(0, 10, transparent=2) +
        b"," + struct.pack("<HHHHB", 0, 0, 80, 32, 0) + image_data(encode_codes(box(80, 32, 3)[:300], 2), 2) +
        b";")
    seeds["huge_screen"] = (
        screen(65535, 65535) + loop(1) + control(2, 3) + placed_image(0, 0, 80, 32, board) +
        control(3, 3) + placed_image(60, 20, 300, 200, box(300, 200, 1, hole=0)) +
        placed_image(65000, 65000, 535, 535, [2] * 535 * 535) + b";")
    seeds["rows_past_2_to_the_32"] = rows_past_2_to_the_32()
    return seeds


def rows_past_2_to_the_32():
    """A 1 x 1 image whose data deliver 2^32 + 4 rows or a few more: row 0 red, then dark rows only.

    The image has one row; every row after it is dropped. A row counter that counts them
    all wraps at 2^32 and draws the dark row there onto row 0. Codes: clear, 1, 0, then
    each next free code (the previous string and its first index: ever longer runs of 0)
    until the table is full, then the longest run (code 4095, 4090 indices) again and
    again, at 12 bits a code: about 1.6 MB.
    """
    clear, end = 4, 5
    codes = [clear, 1, 0]
    rows = 2
    for code in range(7, 4096):
        codes.append(code)
        rows += code - 5
    while rows < (1 << 32) + 4:
        codes.append(4095)
        rows += 4090
    codes.append(end)
    return (screen(1, 1) + b"," + struct.pack("<HHHHB", 0, 0, 1, 1, 0) + image_data(codes, 2) + b";")


# ---------------------------------------------------------------- LZW seeds


def width_header(width):
    """The line-width header of fuzz_lzw_decode."""
    if width < 0x80:
        return bytes([width])
    if width < 0x4000:
        return bytes([0x80 | (width >> 8), width & 0xFF])
    return bytes([0xC0, width & 0xFF, width >> 8])


def lzw_seeds(gifs):
    rng = Rng(0x9E3779B9)
    seeds = {}
    board = banner_indices(80, 32, 4, rng)
    data = image_data(encode_codes(board, 2), 2)
    for width in (1, 3, 80, 81, 127, 128, 4000, 32767):
        seeds[f"board_width_{width}"] = width_header(width) + b"\x00" + data
    for width in (0, 32768, 65535):
        seeds[f"line_width_{width}"] = width_header(width) + b"\x00" + data
    seeds["sink_stops_row_3"] = width_header(80) + bytes([0x80 | 0x20 | 3]) + data
    seeds["sink_stops_row_0"] = width_header(80) + bytes([0x80]) + data
    seeds["end_code_first"] = width_header(8) + b"\x00" + image_data([5], 2)
    seeds["clear_then_end"] = width_header(8) + b"\x00" + image_data([4, 1, 2, 4, 4, 5], 2)
    noise = [rng.next() & 0xFF for _ in range(3000)]
    seeds["noise_code_size_8"] = width_header(100) + b"\x00" + image_data(encode_codes(noise, 8), 8)
    seeds["terminator_before_end"] = width_header(8) + b"\x00" + b"\x02\x01\x84\x00\x00\x00"
    for name in ("full_table_no_clear", "code_above_next_free", "damaged_prefix_loop",
                 "maximal_chain", "code_size_9", "first_code_not_a_root", "code_size_10"):
        gif = gifs[name]
        width = struct.unpack_from("<H", gif, gif.index(b",", 13) + 5)[0]
        start = gif.index(b",", 13) + 10
        seeds[name] = width_header(width) + b"\x00" + gif[start:]
    return seeds


def picture_header(width, height, color_bits, interlace=False, tables=0):
    """The picture header of fuzz_gif_roundtrip."""
    w, h = width - 1, height - 1
    return bytes([w & 0xFF, (w >> 8) | (h << 2), (color_bits - 1) | (8 if interlace else 0) | (tables << 4)])


def roundtrip_seeds():
    rng = Rng(0x1234567)
    board = bytes(banner_indices(80, 32, 4, rng))
    return {
        "board_80x32": picture_header(80, 32, 2) + board,
        "width_81_local_table": picture_header(81, 32, 2, tables=1) + bytes(banner_indices(81, 32, 4, rng)),
        "one_pixel": picture_header(1, 1, 1) + b"\x01",
        "noise_8_bits": picture_header(1024, 64, 8) + bytes(rng.next() & 0xFF for _ in range(4000)),
        "interlaced_both_tables": picture_header(80, 32, 3, interlace=True, tables=2) + board,
        "smaller_local_table": picture_header(33, 7, 5, tables=3) + bytes(range(231)),
        "flat_wide": picture_header(1024, 64, 1) + b"\x00",
    }


def picture_seed(flags, width, height, pixels=b"", wide=False):
    """The picture mapping target's input: flags, the size, then pixel bytes."""
    size = struct.pack("<ii" if wide else "<HH", width, height)
    return bytes([flags | (32 if wide else 0)]) + size + pixels


def picture_seeds():
    rng = Rng(0x5EED)
    noise = bytes(rng.next() & 0xFF for _ in range(4096))
    board = bytes(rng.next() & 0xFF for _ in range(1024))
    still, scrolled, background, cover, dither, colours = 0, 1, 2, 4, 8, 16
    return {
        "still_80x32_noise": picture_seed(still, 80, 32, noise),
        "still_wide_fit": picture_seed(still, 160, 40, noise),
        "still_tall_fit_dithered": picture_seed(still | dither, 40, 160, noise),
        "cover_wide": picture_seed(still | cover, 320, 64, noise),
        "cover_tall_grows_dithered": picture_seed(still | cover | dither, 40, 160, noise),
        "tiny_grows": picture_seed(still, 10, 4, noise[:160]),
        "one_pixel": picture_seed(still, 1, 1, b"\xff\x80\x00\x80"),
        "odd_width_as_it_is": picture_seed(still | dither, 81, 32, noise),
        "scrolled_widest": picture_seed(scrolled, 2048, 1, noise),
        "scrolled_too_wide": picture_seed(scrolled, 2049, 1, noise),
        "background_32_rows": picture_seed(background | cover, 160, 32, noise),
        "board_colours_dithered": picture_seed(still | dither | colours, 240, 96, board),
        "line_100000_wide": picture_seed(still, 100000, 1, noise, wide=True),
        "column_100000_high": picture_seed(background, 1, 100000, noise, wide=True),
        "zero_and_negative": picture_seed(scrolled, 0, -5, noise, wide=True),
        "largest_ints_cover": picture_seed(still | cover, 0x7FFFFFFF, 1, noise, wide=True),
        "transparent_holes_dithered": picture_seed(still | dither, 80, 32, bytes([200, 90, 0, 255, 255, 255, 0, 127] * 64)),
    }


# ---------------------------------------------------------------- HTTP request heads


def http_seed(policy, piece, text):
    """fuzz_request_head: the policy in bits 0-1, the piece size less one in bits 2-7."""
    return bytes([policy | (piece - 1) << 2]) + text


def http_seeds():
    host = b"Host: 127.0.0.1:8080\r\n"
    token = b"Authorization: Bearer 0123456789abcdef\r\n"
    return {
        "page": http_seed(0, 64, b"GET / HTTP/1.1\r\n" + host + b"\r\n"),
        "page_byte_by_byte": http_seed(0, 1, b"GET /?x=1 HTTP/1.0\r\n" + host + b"Accept: */*\r\n\r\n"),
        "notify_with_token": http_seed(1, 7, b"POST /api/notify HTTP/1.1\r\n" + host + token
                                       + b"Content-Length: 5\r\n\r\nhello"),
        "app_escaped": http_seed(1, 13, b"PUT /api/apps/a%20b HTTP/1.1\r\n" + host + token
                                 + b"Origin: http://127.0.0.1:8080\r\nContent-Length: 0\r\n\r\n"),
        "events_token_in_query": http_seed(2, 5, b"GET /api/events?token=0123456789abcdef HTTP/1.1\r\n" + host
                                           + b"Sec-Fetch-Site: same-origin\r\n\r\n"),
        "allowed_name": http_seed(3, 3, b"DELETE /api/apps/clock HTTP/1.1\r\nHost: tunnel.example:9000\r\n\r\n"),
        "two_lengths": http_seed(0, 9, b"POST /api/notify HTTP/1.1\r\n" + host
                                 + b"Content-Length: 5\r\nContent-Length: 6\r\n\r\n"),
        "chunked": http_seed(0, 11, b"POST /api/notify HTTP/1.1\r\n" + host + b"Transfer-Encoding: chunked\r\n\r\n"),
        "bare_line_ends": http_seed(0, 2, b"GET / HTTP/1.1\nHost: 127.0.0.1:8080\n\n"),
        "foreign_origin": http_seed(0, 17, b"POST /api/notify HTTP/1.1\r\n" + host + b"Origin: http://evil.example\r\n\r\n"),
        "long_header": http_seed(0, 64, b"GET / HTTP/1.1\r\n" + host + b"X-Pad: " + b"p" * 8150 + b"\r\n\r\n"),
    }


def write_all(folder, seeds):
    path = os.path.join(SEEDS, folder)
    os.makedirs(path, exist_ok=True)
    for old in os.listdir(path):
        os.remove(os.path.join(path, old))
    for name, data in sorted(seeds.items()):
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)
    print(f"{folder}: {len(seeds)} seeds, {sum(len(d) for d in seeds.values())} bytes")


def main():
    gifs = gif_seeds()
    write_all("gif", {name + ".gif": data for name, data in gifs.items()})
    write_all("lzw", lzw_seeds(gifs))
    write_all("roundtrip", roundtrip_seeds())
    write_all("anim", {name + ".gif": data for name, data in anim_seeds().items()})
    write_all("picture", picture_seeds())
    write_all("http", http_seeds())
    return 0


if __name__ == "__main__":
    sys.exit(main())
