// A loader's messages go to the capture of the thread that loads, and only there.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "libpanel/image/image.h"
#include "libpanel/loaders/load_image.h"
#include "libpanel/report/report.h"
#include "tests/support/run_program.h"

TEST(ReportCapture, TakesTheLoadersWordsOfItsOwnThreadOnly) {
    TempDir dir;
    const std::string missing = dir.file("missing.gif");
    const std::string short_raw = dir.file("short.rgb");
    write_file(short_raw, "abc");

    ReportCapture capture;
    capture_reports(&capture);
    EXPECT_EQ(load_image(missing.c_str()), nullptr);
    EXPECT_EQ(load_image(short_raw.c_str()), nullptr);
    // Another thread's messages are its own: they go to the streams, not into this capture.
    ReportCapture other;
    std::thread([&] {
        capture_reports(&other);
        EXPECT_EQ(load_image(missing.c_str()), nullptr);
        capture_reports(nullptr);
    }).join();
    capture_reports(nullptr);

    EXPECT_EQ(capture.errors, "open(infile): No such file or directory\n");
    EXPECT_EQ(capture.progress, "unexpected image size 3, expected 3*80*32\n");
    EXPECT_EQ(other.errors, "open(infile): No such file or directory\n");
    EXPECT_EQ(other.progress, "");
}
