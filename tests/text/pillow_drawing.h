// The same text drawn by Pillow through libraqm, for the text renderer's tests to compare
// with: Pillow's own layout and monochrome rendering, with the renderer's hinting.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace text_drawing {

// One drawing for Pillow: a face of a font file at a pixel size, OpenType features such as
// "-liga" (or none), the text.
struct PillowRequest {
    std::string font;
    int index;
    int size;
    std::string features;
    std::string text;
};

// Whether the tests' Python has Pillow with libraqm, its layout through HarfBuzz and FriBidi.
inline bool python_has_raqm() {
    ProgramOptions options;
    options.own_network = false;
    return python_has_pillow() &&
           run_program({TEST_PYTHON, "-c", "from PIL import features; exit(0 if features.check('raqm') else 1)"}, options)
                   .status == 0;
}

#define REQUIRE_PILLOW_RAQM()                                                                           \
    do {                                                                                                \
        if (!text_drawing::python_has_raqm())                                                           \
            GTEST_SKIP() << "Pillow with libraqm is missing: apt-get install python3-pil libraqm0";    \
    } while (0)

// Pillow's drawings of the requests, as ink; hinting "auto" as panelpush hints (FreeType's
// auto-hinter, through a preloaded library), "native" (the font's own) or "none".
inline std::vector<std::vector<std::string>> pillow_inks(const std::vector<PillowRequest>& requests,
                                                         const std::string& hinting = "auto") {
    ProgramOptions options;
    options.own_network = false;
    options.environment = {std::string("LD_PRELOAD=") + AUTOHINT_PRELOAD_PATH, "PANEL_HINTING=" + hinting};
    for (const PillowRequest& r : requests) {
        options.input += r.font + "\t" + std::to_string(r.index) + "\t" + std::to_string(r.size) + "\t" + r.features + "\t" +
                         r.text + "\n";
    }
    const ProgramResult result =
        run_program({TEST_PYTHON, std::string(SOURCE_DIR) + "/tests/text/pillow_render.py"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::vector<std::string>> inks(1);
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "end") {
            inks.emplace_back();
        } else {
            inks.back().push_back(line);
        }
    }
    inks.pop_back();
    EXPECT_EQ(inks.size(), requests.size()) << result.out;
    inks.resize(requests.size());
    return inks;
}

}  // namespace text_drawing
