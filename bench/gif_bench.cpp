// Decoding speed and memory of panelpush's GIF loader, measured against giflib, stb_image
// and Pillow in the same run on the same files. See bench/README.md.
//
//   gif_bench [--runs N] [--keep DIR] [--python PATH]
//
// The three test images are drawn here deterministically and encoded with giflib:
//   banner   32000 x 32,   4 colours: a line of text in words of three colours
//   photo    2048 x 2048, 256 colours: gradients with noise and a few flat shapes
//   chart    2048 x 2048,   4 colours: lines of text, filled shapes, a dithered area
#include <fcntl.h>
#include <gif_lib.h>
#include <spawn.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/alloc_counter.h"
#include "libpanel/image/image.h"
#include "libpanel/loaders/gif/gif_reader.h"
#include "libpanel/loaders/gif/lzw_decoder.h"

extern char** environ;

namespace {

// The decoder's fixed buffers besides its line buffer: its code table and string stack.
const std::size_t DECODER_TABLE_BYTES = static_cast<std::size_t>(LZW_TABLE_BYTES);

struct TestImage {
    const char* name;
    int width;
    int height;
    int color_bits;
    std::vector<std::uint8_t> indices;
    std::string path;
};

struct Rng {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

[[noreturn]] void die(const char* what, const char* detail) {
    std::fprintf(stderr, "gif_bench: %s%s%s\n", what, detail[0] != '\0' ? ": " : "", detail);
    std::exit(1);
}

// ------------------------------------------------------------------ drawing

// 96 glyphs of 5 x 7 dots, pseudo-random but fixed: text without a font file.
struct GlyphSet {
    std::uint64_t dots[96];
};

GlyphSet make_glyphs() {
    GlyphSet glyphs{};
    Rng rng{0x6A09E667u};
    for (auto& glyph : glyphs.dots) glyph = (std::uint64_t{rng.next()} << 32 | rng.next()) & ((1ull << 35) - 1);
    return glyphs;
}

bool glyph_dot(const GlyphSet& glyphs, int glyph, int column, int row) {
    return (glyphs.dots[glyph % 96] >> (row * 5 + column) & 1) != 0;
}

// Writes a line of words in glyphs of scale x scale dots per dot, starting at (x0, y0).
void draw_text(TestImage& image, const GlyphSet& glyphs, Rng& rng, int x0, int y0, int x1, int scale,
               int colors) {
    int x = x0;
    const int advance = 6 * scale;
    while (x + advance <= x1) {
        int letters = 2 + static_cast<int>(rng.next() % 8);
        auto color = static_cast<std::uint8_t>(1 + rng.next() % static_cast<std::uint32_t>(colors - 1));
        for (int letter = 0; letter < letters && x + advance <= x1; ++letter, x += advance) {
            int glyph = static_cast<int>(rng.next() % 96);
            for (int row = 0; row < 7 * scale; ++row)
                for (int column = 0; column < 5 * scale; ++column)
                    if (glyph_dot(glyphs, glyph, column / scale, row / scale))
                        image.indices[std::size_t{1} * (y0 + row) * image.width + x + column] = color;
        }
        x += advance;   // the space between words
    }
}

void fill_rect(TestImage& image, int x0, int y0, int w, int h, std::uint8_t color) {
    for (int y = std::max(y0, 0); y < std::min(y0 + h, image.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x0 + w, image.width); ++x)
            image.indices[std::size_t{1} * y * image.width + x] = color;
}

void fill_circle(TestImage& image, int cx, int cy, int r, std::uint8_t color) {
    for (int y = std::max(cy - r, 0); y < std::min(cy + r, image.height); ++y)
        for (int x = std::max(cx - r, 0); x < std::min(cx + r, image.width); ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                image.indices[std::size_t{1} * y * image.width + x] = color;
}

TestImage draw_banner(const GlyphSet& glyphs) {
    TestImage image{"banner 32000x32, 4 colours", 32000, 32, 2, {}, {}};
    image.indices.assign(std::size_t{1} * image.width * image.height, 0);
    Rng rng{0xBB67AE85u};
    // Rails above and below the text, in dashes of changing colour.
    for (int x = 0; x < image.width; ++x) {
        auto color = static_cast<std::uint8_t>(1 + (x / 40) % 3);
        if (x % 40 < 32) {
            image.indices[static_cast<std::size_t>(x)] = color;
            image.indices[std::size_t{1} * 31 * image.width + x] = color;
        }
    }
    draw_text(image, glyphs, rng, 4, 2, image.width - 4, 4, 4);
    return image;
}

TestImage draw_photo() {
    TestImage image{"photo 2048x2048, 256 colours", 2048, 2048, 8, {}, {}};
    image.indices.resize(std::size_t{1} * image.width * image.height);
    Rng rng{0x3C6EF372u};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            int dx = x - 700, dy = y - 1200;
            int radial = (dx * dx + dy * dy) >> 13;
            int value = (x + 2 * y) / 24 + radial + static_cast<int>(rng.next() % 6);
            image.indices[std::size_t{1} * y * image.width + x] = static_cast<std::uint8_t>(value);
        }
    }
    for (int i = 0; i < 40; ++i) {
        int x = static_cast<int>(rng.next() % 2048), y = static_cast<int>(rng.next() % 2048);
        auto color = static_cast<std::uint8_t>(rng.next());
        if (i % 2 == 0)
            fill_rect(image, x, y, 40 + static_cast<int>(rng.next() % 200), 30 + static_cast<int>(rng.next() % 120), color);
        else
            fill_circle(image, x, y, 20 + static_cast<int>(rng.next() % 90), color);
    }
    return image;
}

TestImage draw_chart(const GlyphSet& glyphs) {
    TestImage image{"chart 2048x2048, 4 colours", 2048, 2048, 2, {}, {}};
    image.indices.assign(std::size_t{1} * image.width * image.height, 0);
    Rng rng{0xA54FF53Au};
    for (int y0 = 16; y0 + 14 <= 1200; y0 += 20) draw_text(image, glyphs, rng, 16, y0, 2032, 2, 4);
    for (int i = 0; i < 12; ++i)
        fill_circle(image, 200 + 150 * i, 1450 + static_cast<int>(rng.next() % 200), 40 + i * 5,
                    static_cast<std::uint8_t>(1 + i % 3));
    for (int y = 1700; y < 2048; ++y)   // an ordered dither ramp from dark to full colour
        for (int x = 0; x < 2048; ++x) {
            static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
            bool lit = x * 16 / 2048 > bayer[y % 4][x % 4];
            image.indices[std::size_t{1} * y * image.width + x] = lit ? static_cast<std::uint8_t>(1 + (y / 64) % 3) : 0;
        }
    return image;
}

// ------------------------------------------------------------------ files

// Board colours first (dark, red, green, red + green), then a ramp of other colours.
GifColorType palette_color(int index) {
    const GifColorType board[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}};
    auto v = static_cast<GifByteType>(index);
    return index < 4 ? board[index] : GifColorType{v, static_cast<GifByteType>(255 - v), static_cast<GifByteType>(v / 2)};
}

ColorMapObject* make_palette(int bits) {
    std::vector<GifColorType> colors(std::size_t{1} << bits);
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = palette_color(static_cast<int>(i));
    return GifMakeMapObject(static_cast<int>(colors.size()), colors.data());
}

void write_gif(TestImage& image) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(image.path.c_str(), false, &error);
    if (gif == nullptr) die("cannot write", image.path.c_str());
    ColorMapObject* palette = make_palette(image.color_bits);
    bool ok = EGifPutScreenDesc(gif, image.width, image.height, 8, 0, palette) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> row(static_cast<std::size_t>(image.width));
    for (int y = 0; ok && y < image.height; ++y) {
        std::copy_n(image.indices.begin() + std::ptrdiff_t{1} * y * image.width, image.width, row.begin());
        ok = EGifPutLine(gif, row.data(), image.width) == GIF_OK;
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(palette);
    if (!ok) die("giflib could not encode", image.path.c_str());
}

long file_size(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return -1;
    std::fseek(file, 0, SEEK_END);
    long size = std::ftell(file);
    std::fclose(file);
    return size;
}

// ------------------------------------------------------------------ decoding

PackedImage* load_ours(const char* path) {
    PackedImage* image = load_gif_image(path);
    if (image == nullptr) die("panelpush's loader failed on", path);
    return image;
}

GifFileType* load_giflib(const char* path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path, &error);
    if (gif == nullptr || DGifSlurp(gif) != GIF_OK) die("giflib failed on", path);
    return gif;
}

void close_giflib(GifFileType* gif) {
    int error = 0;
    DGifCloseFile(gif, &error);
}

// stb_image decodes to red, green, blue and alpha per pixel, its natural form for a GIF.
constexpr int STB_CHANNELS = 4;

std::uint8_t* load_stb(const char* path) {
    int width = 0, height = 0, channels = 0;
    std::uint8_t* pixels = stbi_load(path, &width, &height, &channels, STB_CHANNELS);
    if (pixels == nullptr) die("stb_image failed on", path);
    return pixels;
}

// Pillow runs in a Python process of its own that stays for the whole run and loads a
// file whenever asked, so that its loads take turns with the others like theirs do.
// Asked "time PATH", it answers the seconds of Image.open + load(); asked "dump PATH OUT",
// it writes the colour indices of the loaded image to OUT and answers "ok".
const char* const PILLOW_SCRIPT = R"(
import sys, time
try:
    from PIL import Image
except ImportError:
    print("missing", flush=True)
    sys.exit(0)
print("ready", flush=True)
for line in sys.stdin:
    command, path, *rest = line.split()
    start = time.perf_counter()
    image = Image.open(path)
    image.load()
    seconds = time.perf_counter() - start
    if command == "dump":
        with open(rest[0], "wb") as out:
            out.write(image.tobytes())
        print("ok", flush=True)
    else:
        print(repr(seconds), flush=True)
)";

struct Pillow {
    pid_t child;
    std::FILE* to;
    std::FILE* from;
};

std::string pillow_answer(Pillow& pillow) {
    char line[128];
    if (std::fgets(line, sizeof line, pillow.from) == nullptr) die("Pillow's Python process stopped", "");
    std::string answer = line;
    while (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

Pillow start_pillow(const std::string& python) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) die("cannot make a pipe", "");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    const char* argv[] = {python.c_str(), "-c", PILLOW_SCRIPT, nullptr};
    Pillow pillow{};
    if (posix_spawnp(&pillow.child, python.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        die("cannot start", python.c_str());
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    pillow.to = fdopen(to_child[1], "w");
    pillow.from = fdopen(from_child[0], "r");
    if (pillow.to == nullptr || pillow.from == nullptr) die("cannot talk to Python", "");
    std::string answer = pillow_answer(pillow);
    if (answer == "missing") die("Pillow is missing: apt-get install python3-pil, or name a Python that has it with --python", "");
    if (answer != "ready") die("Python did not start Pillow", answer.c_str());
    return pillow;
}

std::string ask_pillow(Pillow& pillow, const std::string& command) {
    std::fprintf(pillow.to, "%s\n", command.c_str());
    std::fflush(pillow.to);
    return pillow_answer(pillow);
}

double time_pillow(Pillow& pillow, const std::string& path) {
    std::string answer = ask_pillow(pillow, "time " + path);
    char* end = nullptr;
    double seconds = std::strtod(answer.c_str(), &end);
    if (end == answer.c_str()) die("Pillow failed on", path.c_str());
    return seconds;
}

void stop_pillow(Pillow& pillow) {
    std::fclose(pillow.to);
    std::fclose(pillow.from);
    int status = 0;
    waitpid(pillow.child, &status, 0);
}

// ------------------------------------------------------------------ pixel checks

// Every loader must give the drawn picture, pixel for pixel, or the timings compare
// different work. Ours gives board codes, which the drawn indices map to through the
// colour codes of the load; the peers give indices (giflib, Pillow) or colours (stb_image).
void check_ours(const TestImage& image) {
    PackedImage* ours = load_ours(image.path.c_str());
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            std::uint8_t byte = ours->pixels[row_bytes(*ours) * static_cast<std::size_t>(y) + static_cast<std::size_t>(x / 4)];
            int code = byte >> (6 - 2 * (x % 4)) & 3;
            if (code != gif_color_codes[image.indices[std::size_t{1} * y * image.width + x]])
                die("panelpush's loader decoded a wrong pixel in", image.path.c_str());
        }
    release_image(ours);
}

void check_giflib(const TestImage& image) {
    GifFileType* gif = load_giflib(image.path.c_str());
    const SavedImage& saved = gif->SavedImages[0];
    if (saved.ImageDesc.Width != image.width || saved.ImageDesc.Height != image.height ||
        !std::equal(image.indices.begin(), image.indices.end(), saved.RasterBits))
        die("giflib decoded a wrong pixel in", image.path.c_str());
    close_giflib(gif);
}

void check_stb(const TestImage& image) {
    std::uint8_t* pixels = load_stb(image.path.c_str());
    for (std::size_t i = 0; i < image.indices.size(); ++i) {
        GifColorType color = palette_color(image.indices[i]);
        const std::uint8_t* got = pixels + i * STB_CHANNELS;
        if (got[0] != color.Red || got[1] != color.Green || got[2] != color.Blue)
            die("stb_image decoded a wrong pixel in", image.path.c_str());
    }
    stbi_image_free(pixels);
}

void check_pillow(Pillow& pillow, const TestImage& image) {
    const std::string dump = image.path + ".pillow";
    if (ask_pillow(pillow, "dump " + image.path + " " + dump) != "ok") die("Pillow failed on", image.path.c_str());
    std::FILE* file = std::fopen(dump.c_str(), "rb");
    if (file == nullptr) die("cannot read", dump.c_str());
    std::vector<std::uint8_t> indices(image.indices.size() + 1);
    std::size_t got = std::fread(indices.data(), 1, indices.size(), file);
    std::fclose(file);
    std::remove(dump.c_str());
    if (got != image.indices.size() || !std::equal(image.indices.begin(), image.indices.end(), indices.begin()))
        die("Pillow decoded a wrong pixel in", image.path.c_str());
}

// ------------------------------------------------------------------ timing

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum Loader { OURS, GIFLIB, STB, PILLOW, LOADERS };
const char* const LOADER_NAMES[LOADERS] = {"ours", "giflib", "stb_image", "Pillow"};

struct Timing {
    double best[LOADERS];
};

// Best of runs for each loader, all taking turns so that they see the same machine.
Timing time_loaders(const TestImage& image, int runs, Pillow& pillow) {
    Timing timing{};
    std::fill(std::begin(timing.best), std::end(timing.best), 1e30);
    const char* path = image.path.c_str();
    auto keep_best = [&](Loader loader, double seconds) { timing.best[loader] = std::min(timing.best[loader], seconds); };
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        release_image(load_ours(path));
        keep_best(OURS, seconds_since(start));
        start = std::chrono::steady_clock::now();
        close_giflib(load_giflib(path));
        keep_best(GIFLIB, seconds_since(start));
        start = std::chrono::steady_clock::now();
        stbi_image_free(load_stb(path));
        keep_best(STB, seconds_since(start));
        keep_best(PILLOW, time_pillow(pillow, image.path));
    }
    return timing;
}

// ------------------------------------------------------------------ memory

struct MemoryUse {
    unsigned long calls;
    std::size_t heap_peak;
    long rss_growth_kb;
};

long status_kb(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long value = -1;
    std::size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr)
        if (std::strncmp(line, field, length) == 0) value = std::atol(line + length + 1);
    std::fclose(status);
    return value;
}

// In a freshly started copy of this program, whose heap holds nothing freed yet: resets the
// peak resident size, loads the file once with the given loader and reports the heap calls,
// the heap peak and how far the peak resident size rose.
int measure_in_child(const char* loader, const char* path, int report) {
    status_kb("VmRSS:");   // stdio's first use costs pages that are not the loader's
    int reset = open("/proc/self/clear_refs", O_WRONLY);
    if (reset < 0 || write(reset, "5", 1) != 1) die("cannot reset the peak resident size", "");
    close(reset);
    long rss_before = status_kb("VmRSS:");
    alloc_counter_start();
    if (std::strcmp(loader, "ours") == 0)
        release_image(load_ours(path));
    else if (std::strcmp(loader, "stb_image") == 0)
        stbi_image_free(load_stb(path));
    else
        close_giflib(load_giflib(path));
    AllocCounts counts = alloc_counter_stop();
    long peak = status_kb("VmHWM:");
    dprintf(report, "%lu %zu %ld\n", counts.calls, counts.peak_bytes, peak - rss_before);
    return 0;
}

MemoryUse measure_memory(const char* loader, const std::string& path) {
    int channel[2];
    if (pipe(channel) != 0) die("cannot make a pipe", "");
    std::string report = std::to_string(channel[1]);
    const char* argv[] = {"gif_bench", "--measure", loader, path.c_str(), report.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, channel[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
        die("cannot start the measuring copy", "");
    posix_spawn_file_actions_destroy(&actions);
    close(channel[1]);
    char line[128] = {};
    ssize_t got = read(channel[0], line, sizeof line - 1);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    MemoryUse use{};
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        std::sscanf(line, "%lu %zu %ld", &use.calls, &use.heap_peak, &use.rss_growth_kb) != 3)
        die("the measuring copy failed on", path.c_str());
    return use;
}

// ------------------------------------------------------------------ report

struct Options {
    int runs = 7;
    std::string keep;                       // folder for the test files; empty: a temporary one
    std::string python = "/usr/bin/python3";   // a Python that has Pillow
};

Options read_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc)
            options.keep = argv[++i];
        else if (std::strcmp(argv[i], "--python") == 0 && i + 1 < argc)
            options.python = argv[++i];
        else
            die("usage: gif_bench [--runs N] [--keep DIR] [--python PATH]", "");
    }
    return options;
}

std::string make_folder(const Options& options) {
    if (!options.keep.empty()) {
        if (mkdir(options.keep.c_str(), 0755) != 0 && errno != EEXIST) die("cannot make", options.keep.c_str());
        return options.keep;
    }
    char pattern[] = "/tmp/gif_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) die("cannot make a temporary folder", "");
    return pattern;
}

// Reports one image; gives the number of heap calls of one load by panelpush's loader.
unsigned long report_image(std::FILE* out, const TestImage& image, int runs, Pillow& pillow) {
    check_ours(image);
    check_giflib(image);
    check_stb(image);
    check_pillow(pillow, image);
    Timing timing = time_loaders(image, runs, pillow);
    MemoryUse ours = measure_memory("ours", image.path);
    MemoryUse giflib = measure_memory("giflib", image.path);
    MemoryUse stb = measure_memory("stb_image", image.path);
    const double megapixels = 1e-6 * image.width * image.height;
    std::fprintf(out, "%s, %ld bytes: every loader gives the drawn pixels\n", image.name, file_size(image.path));
    std::fprintf(out, "  time, best of %d:\n", runs);
    int fastest_peer = GIFLIB;
    for (int loader = OURS; loader < LOADERS; ++loader) {
        const double seconds = timing.best[loader];
        std::fprintf(out, "    %-10s %8.2f ms %8.1f Mpixel/s", LOADER_NAMES[loader], seconds * 1e3, megapixels / seconds);
        if (loader != OURS) std::fprintf(out, "   ours/%s %.2f", LOADER_NAMES[loader], timing.best[OURS] / seconds);
        std::fprintf(out, "\n");
        if (loader != OURS && seconds < timing.best[fastest_peer]) fastest_peer = loader;
    }
    std::fprintf(out, "    fastest peer: %s, ours/%s %.2f\n", LOADER_NAMES[fastest_peer], LOADER_NAMES[fastest_peer],
                 timing.best[OURS] / timing.best[fastest_peer]);
    std::size_t packed = static_cast<std::size_t>((image.width + 3) / 4) * static_cast<std::size_t>(image.height);
    std::size_t line = static_cast<std::size_t>(image.width) + LZW_LINE_SLACK;
    std::size_t expected = packed + line + DECODER_TABLE_BYTES;
    std::fprintf(out, "  heap calls:        ours %8lu      giflib %8lu      stb_image %8lu\n", ours.calls, giflib.calls, stb.calls);
    std::fprintf(out, "  heap peak:         ours %8zu B    giflib %8zu B    stb_image %8zu B\n", ours.heap_peak,
                 giflib.heap_peak, stb.heap_peak);
    std::fprintf(out, "  ours expected:     image %zu B + line %zu B + tables %zu B = %zu B;"
                      " the other %lld B are stdio's FILE and buffers and the heap's rounding\n",
                 packed, line, DECODER_TABLE_BYTES, expected,
                 static_cast<long long>(ours.heap_peak) - static_cast<long long>(expected));
    std::fprintf(out, "  peak RSS growth:   ours %8ld kB   giflib %8ld kB   stb_image %8ld kB\n", ours.rss_growth_kb,
                 giflib.rss_growth_kb, stb.rss_growth_kb);
    return ours.calls;
}

// The images have 32 and 2048 rows and very different numbers of codes: equal counts of
// heap calls show that the loader allocates nothing per row or per code.
void report_allocation_pattern(std::FILE* out, const std::vector<unsigned long>& calls) {
    bool same = std::all_of(calls.begin(), calls.end(), [&](unsigned long n) { return n == calls.front(); });
    std::fprintf(out, "\nheap calls per load of panelpush's loader:");
    for (unsigned long n : calls) std::fprintf(out, " %lu", n);
    std::fprintf(out, same ? " -- the same for every image: nothing is allocated per row or per code\n"
                           : " -- they differ: something is allocated per row or per code\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--measure") == 0)
        return measure_in_child(argv[2], argv[3], std::atoi(argv[4]));
    Options options = read_options(argc, argv);
    // The loader's progress lines go to stdout; the report gets a stream of its own.
    std::FILE* out = fdopen(dup(1), "w");
    if (out == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) die("cannot set up output", "");

    std::string folder = make_folder(options);
    GlyphSet glyphs = make_glyphs();
    std::vector<TestImage> images;
    images.push_back(draw_banner(glyphs));
    images.push_back(draw_photo());
    images.push_back(draw_chart(glyphs));
    const char* files[] = {"banner.gif", "photo.gif", "chart.gif"};
    for (std::size_t i = 0; i < images.size(); ++i) {
        images[i].path = folder + "/" + files[i];
        write_gif(images[i]);
    }
    Pillow pillow = start_pillow(options.python);
    std::fprintf(out, "GIF decoding: panelpush's load_gif_image against giflib's DGifSlurp, stb_image's stbi_load"
                      " and Pillow's Image.open + load()\n\n");
    std::vector<unsigned long> calls;
    for (const TestImage& image : images) {
        calls.push_back(report_image(out, image, options.runs, pillow));
        std::fflush(out);
    }
    stop_pillow(pillow);
    report_allocation_pattern(out, calls);
    if (options.keep.empty()) {
        for (const TestImage& image : images) std::remove(image.path.c_str());
        rmdir(folder.c_str());
    }
    std::fclose(out);
    return 0;
}
