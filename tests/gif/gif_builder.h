// Test-only construction of GIF files and LZW image data, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    std::uint8_t red, green, blue;
};

// Codes of a GIF LZW stream for the given indices: a leading clear code (unless left
// out), the codes, the end code. When the table is full (4096 codes) a clear code
// follows, or, with clear_when_full false, the stream goes on at 12 bits.
struct LzwEncodeOptions {
    bool leading_clear = true;
    bool clear_when_full = true;
};
std::vector<int> lzw_encode(const std::vector<int>& indices, int code_size, LzwEncodeOptions options = {});

// Packs codes least significant bit first, each at the width a GIF decoder reads it at
// (code_size + 1 after a clear code, one bit more whenever the decoder's next free code
// reaches 2^width, at most 12).
std::string pack_codes(const std::vector<int>& codes, int code_size);

// The image data as a file holds it: the code-size byte, the packed bytes cut into
// sub-blocks of block_size bytes, and the zero-length terminator unless left out.
std::string image_data(int code_size_byte, const std::string& packed, std::size_t block_size = 255,
                       bool terminator = true);

// Shorthand: indices encoded, packed and blocked.
std::string encoded_data(const std::vector<int>& indices, int code_size);

// Header and logical screen descriptor (13 bytes), then the global colour table, which is
// given 2^(size_field+1) entries (missing ones black) when there is one.
std::string gif_header(int width, int height, const std::vector<Rgb>& global_colors,
                       const std::string& version = "89a");
// Like gif_header, with the packed byte as given and no table written.
std::string gif_header_packed(int width, int height, std::uint8_t packed, const std::string& version = "89a");

// Image introducer, descriptor and local colour table (if colors is not empty).
std::string image_descriptor(int width, int height, const std::vector<Rgb>& local_colors = {},
                             bool interlaced = false);

// Like image_descriptor, at the given place on the logical screen.
std::string image_descriptor_at(int left, int top, int width, int height, const std::vector<Rgb>& local_colors = {},
                                bool interlaced = false);

// A graphic control extension: disposal method, delay in centiseconds, transparent index
// (none when negative).
std::string graphic_control(int disposal, int delay_cs, int transparent_index = -1);

// The looping application extension (NETSCAPE2.0) with the given count.
std::string loop_extension(int count);

// An extension: introducer, label and the given sub-blocks with their terminator.
std::string extension(std::uint8_t label, const std::vector<std::string>& sub_blocks);

// The size field (0..7) of a colour table able to hold count entries.
int table_size_field(std::size_t count);

// Where the first image's data start in a GIF file, and what its descriptor says.
struct ImageLocation {
    bool found = false;
    std::size_t descriptor_offset = 0;   // the descriptor, after its introducer
    std::size_t data_offset = 0;   // the code-size byte
    int width = 0;
    int height = 0;
    bool interlaced = false;
};
ImageLocation locate_first_image(const std::string& gif);
// Every image of a file, in order, walking its blocks (bounded by the file's end).
std::vector<ImageLocation> locate_images(const std::string& gif);

// The picture rows in the order an interlaced image stores them.
std::vector<int> interlaced_row_order(int height);

// Deterministic pseudo-random numbers for generated cases.
struct TestRandom {
    std::uint64_t state;
    explicit TestRandom(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next();
    int below(int bound) { return static_cast<int>(next() % static_cast<std::uint32_t>(bound)); }
};

// Indices in runs and noise, as pictures hold them.
std::vector<int> picture_indices(TestRandom& random, std::size_t count, int colors);
