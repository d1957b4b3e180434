// The hinting comparison of docs/hinting.png: a sample drawn in one bit per pixel by each of
// FreeType's ways of fitting outlines to the pixels (the font's own hinting, the auto-hinter,
// none) at every pixel size from 8 to 32, as a board's LEDs show it, with what each way costs
// in one-pixel spurs (a lit pixel that touches one other only: the end of a one-pixel stroke)
// and in uneven stems (sizes at which the straight stems of I l H L T E F i 1 differ in width).
//   hinting_sheet [FONT] > sheet.ppm      (DejaVu Sans Bold without FONT)
// Writes a binary PPM on standard output and the counts on standard error.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* DEFAULT_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr const char* SAMPLE = "SCOPE 12 Sag";
constexpr const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr const char* STEMS = "IlHLTEFi1";
constexpr int SMALLEST = 8, LARGEST = 32;
constexpr int DOT = 3;              // screen pixels per LED, the last row and column dark
constexpr int CELL_COLUMNS = 290;   // LEDs per sample, wide enough for the largest size
constexpr int LABEL_ROWS = 30;      // LED rows of a column's two lines of title

struct Hinting {
    const char* name;
    FT_Int32 flags;
};
constexpr Hinting HINTINGS[] = {
    {"the font's own hinting", FT_LOAD_RENDER | FT_LOAD_TARGET_MONO},
    {"the auto-hinter (panelpush's)", FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_FORCE_AUTOHINT},
    {"no hinting", FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_HINTING},
};
constexpr int HINTING_COUNT = sizeof HINTINGS / sizeof HINTINGS[0];

// LEDs: 0 dark, 1 lit, 2 a label's.
struct Sheet {
    int width, height;
    std::vector<unsigned char> leds;
    void light(int x, int y, unsigned char what) {
        if (x >= 0 && y >= 0 && x < width && y < height) leds[static_cast<std::size_t>(y) * width + x] = what;
    }
};

bool lit(const FT_Bitmap& bitmap, int row, int column) {
    if (row < 0 || column < 0 || row >= static_cast<int>(bitmap.rows) || column >= static_cast<int>(bitmap.width)) return false;
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) return bitmap.buffer[row * bitmap.pitch + column] >= 128;
    return (bitmap.buffer[row * bitmap.pitch + column / 8] & (0x80 >> (column % 8))) != 0;
}

// Draws text from column x with its baseline on row baseline; the pen's end.
int draw_text(FT_Face face, FT_Int32 flags, const char* text, int x, int baseline, Sheet& sheet, unsigned char what) {
    FT_Pos pen = x * 64;
    for (const char* c = text; *c != '\0'; ++c) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*c), flags) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        for (int r = 0; r < static_cast<int>(slot->bitmap.rows); ++r) {
            for (int k = 0; k < static_cast<int>(slot->bitmap.width); ++k) {
                if (lit(slot->bitmap, r, k)) sheet.light(static_cast<int>((pen + 32) >> 6) + slot->bitmap_left + k, baseline - slot->bitmap_top + r, what);
            }
        }
        pen += slot->advance.x;
    }
    return static_cast<int>((pen + 32) >> 6);
}

int spurs_of(const FT_Bitmap& bitmap) {
    int spurs = 0;
    for (int r = 0; r < static_cast<int>(bitmap.rows); ++r) {
        for (int k = 0; k < static_cast<int>(bitmap.width); ++k) {
            if (lit(bitmap, r, k) && lit(bitmap, r - 1, k) + lit(bitmap, r + 1, k) + lit(bitmap, r, k - 1) + lit(bitmap, r, k + 1) == 1) ++spurs;
        }
    }
    return spurs;
}

// The widths of the strokes that cross a glyph's row a quarter of the way up.
void add_stem_widths(const FT_Bitmap& bitmap, std::set<int>& widths) {
    const int row = static_cast<int>(bitmap.rows) - 1 - static_cast<int>(bitmap.rows) / 4;
    for (int k = 0, run = 0; k <= static_cast<int>(bitmap.width); ++k) {
        if (k < static_cast<int>(bitmap.width) && lit(bitmap, row, k)) {
            ++run;
        } else if (run > 0) {
            widths.insert(run);
            run = 0;
        }
    }
}

struct Costs {
    int spurs = 0;
    int uneven_sizes = 0;
};

Costs costs_of(FT_Face face, FT_Int32 flags) {
    Costs costs;
    for (int size = SMALLEST; size <= LARGEST; ++size) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
        for (const char* c = ALPHABET; *c != '\0'; ++c) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), flags) == 0) costs.spurs += spurs_of(face->glyph->bitmap);
        }
        std::set<int> widths;
        for (const char* c = STEMS; *c != '\0'; ++c) {
            if (FT_Load_Char(face, static_cast<unsigned char>(*c), flags) == 0) add_stem_widths(face->glyph->bitmap, widths);
        }
        costs.uneven_sizes += widths.size() > 1;
    }
    return costs;
}

void write_ppm(const Sheet& sheet) {
    std::printf("P6\n%d %d\n255\n", sheet.width * DOT, sheet.height * DOT);
    for (int y = 0; y < sheet.height * DOT; ++y) {
        for (int x = 0; x < sheet.width * DOT; ++x) {
            const unsigned char what = sheet.leds[static_cast<std::size_t>(y / DOT) * sheet.width + x / DOT];
            const bool gap = x % DOT == DOT - 1 || y % DOT == DOT - 1;
            unsigned char rgb[3] = {24, 24, 24};
            if (what == 1 && !gap) rgb[0] = 255, rgb[1] = 40, rgb[2] = 30;
            if (what == 2) rgb[0] = rgb[1] = rgb[2] = 230;
            if (what == 0 && !gap) rgb[0] = rgb[1] = rgb[2] = 40;
            std::fwrite(rgb, 1, 3, stdout);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : DEFAULT_FONT;
    FT_Library library = nullptr;
    FT_Face face = nullptr, labels = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, path, 0, &face) != 0 ||
        FT_New_Face(library, path, 0, &labels) != 0) {
        std::fprintf(stderr, "hinting_sheet: cannot read %s\n", path);
        return 1;
    }
    FT_Set_Pixel_Sizes(labels, 0, 11);
    const FT_Int32 label_flags = FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL;
    int height = LABEL_ROWS + 2;
    for (int size = SMALLEST; size <= LARGEST; ++size) height += size * 3 / 2 + 2;
    Sheet sheet = {24 + HINTING_COUNT * CELL_COLUMNS, height, {}};
    sheet.leds.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 0);
    for (int h = 0; h < HINTING_COUNT; ++h) {
        const Costs costs = costs_of(face, HINTINGS[h].flags);
        const std::string costs_line = std::to_string(costs.spurs) + " spurs; stems " +
                                       (costs.uneven_sizes == 0 ? std::string("even") : "uneven at " + std::to_string(costs.uneven_sizes) + " sizes");
        std::fprintf(stderr, "%-30s %5d one-pixel spurs in A-Z a-z 0-9 from %d to %d pixels, stems uneven at %d sizes\n",
                     HINTINGS[h].name, costs.spurs, SMALLEST, LARGEST, costs.uneven_sizes);
        draw_text(labels, label_flags, HINTINGS[h].name, 24 + h * CELL_COLUMNS + 2, LABEL_ROWS / 2 - 3, sheet, 2);
        draw_text(labels, label_flags, costs_line.c_str(), 24 + h * CELL_COLUMNS + 2, LABEL_ROWS - 4, sheet, 2);
        int top = LABEL_ROWS + 2;
        for (int size = SMALLEST; size <= LARGEST; ++size) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
            const int baseline = top + size;
            if (h == 0) draw_text(labels, label_flags, std::to_string(size).c_str(), 2, baseline, sheet, 2);
            draw_text(face, HINTINGS[h].flags, SAMPLE, 24 + h * CELL_COLUMNS + 2, baseline, sheet, 1);
            top += size * 3 / 2 + 2;
        }
    }
    write_ppm(sheet);
    FT_Done_Face(labels);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
