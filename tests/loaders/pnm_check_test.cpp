// The check that a PNM file is whole before libvips decodes it: headers as netpbm writes
// and reads them, damaged ones, and pixels cut short, raw and plain.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "libpanel/loaders/pictures/pnm_check.h"
#include "tests/support/case_name.h"

namespace {

struct PnmCase {
    const char* what;
    std::string bytes;
    std::string reason;   // empty: whole
};

void PrintTo(const PnmCase& c, std::ostream* stream) { *stream << c.what; }

std::string bytes_of(std::size_t count, char byte = '\x55') { return std::string(count, byte); }

class PnmCheck : public testing::TestWithParam<PnmCase> {};

TEST_P(PnmCheck, TellsAWholeFileFromADamagedOne) {
    const PnmCase& c = GetParam();
    std::string bytes = c.bytes;
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    ASSERT_NE(file, nullptr);
    FileDamage damage = {};
    const bool whole = pnm_file_is_whole(file, damage);
    std::fclose(file);
    EXPECT_EQ(whole, c.reason.empty());
    EXPECT_EQ(std::string(damage.reason), c.reason);
}

const std::string WIDTH = "its header's width is not a number from 1 to 2147483647";

INSTANTIATE_TEST_SUITE_P(
    Pnm, PnmCheck,
    testing::Values(
        PnmCase{"raw PPM", "P6\n4 2\n255\n" + bytes_of(24), ""},
        PnmCase{"raw PPM with more bytes after it", "P6\n4 2\n255\n" + bytes_of(30), ""},
        PnmCase{"raw PPM of 16 bits", "P6\n4 2\n65535\n" + bytes_of(48), ""},
        PnmCase{"raw PGM, comments and blanks in its header", "P5 # made by hand\n#\n 4\t2 # four by two\r\n255 " + bytes_of(8), ""},
        PnmCase{"raw PBM: rows of whole bytes", "P4\n9 2\n" + bytes_of(4), ""},
        PnmCase{"PFM colour", "PF\n2 2\n-1.0\n" + bytes_of(48), ""},
        PnmCase{"PFM grey", "Pf\n2 2\n1\n" + bytes_of(16), ""},
        PnmCase{"plain PBM, digits without blanks", "P1\n4 2\n0101\n1 0 1 0\n", ""},
        PnmCase{"plain PGM", "P2\n2 2\n255\n0 12 255\n7\n", ""},
        PnmCase{"plain PPM, a comment among the values", "P3\n1 2\n255\n1 2 3 # red\n4 5 6", ""},
        PnmCase{"the header of the fault report", "P6\nwide high\n255\n", WIDTH},
        PnmCase{"a width of 0", "P6\n0 2\n255\n", WIDTH},
        PnmCase{"a width past 2^31 - 1", "P6\n2147483648 1\n255\n", WIDTH},
        PnmCase{"a width with letters after its digits", "P6\n4x 2\n255\n" + bytes_of(24), WIDTH},
        PnmCase{"the header ends before the height", "P5\n4", "its header ends before its height"},
        PnmCase{"the header ends in a comment", "P5\n4 # and", "its header ends before its height"},
        PnmCase{"a largest value of 65536", "P5\n4 2\n65536\n" + bytes_of(16),
                "its header's largest value is not a number from 1 to 65535"},
        PnmCase{"a largest value of 0", "P5\n4 2\n0\n", "its header's largest value is not a number from 1 to 65535"},
        PnmCase{"a comment right after the largest value", "P5\n4 2\n255# no\n" + bytes_of(8),
                "its header's largest value is not a number from 1 to 65535"},
        PnmCase{"no blank after the largest value", "P6\n4 2\n255", "its pixels end after 0 of 24 bytes"},
        PnmCase{"PFM without its scale", "PF\n2 2\n", "its header ends before its scale"},
        PnmCase{"PFM with a scale of letters", "PF\n2 2\nbig\n" + bytes_of(48), "its header's scale is not a number"},
        PnmCase{"not a PNM kind", "P7\n4 2\n255\n", "its header does not begin with a PNM kind"},
        PnmCase{"raw PPM cut in its pixels", "P6\n4 2\n255\n" + bytes_of(23), "its pixels end after 23 of 24 bytes"},
        PnmCase{"16 bits cut after 8", "P5\n4 2\n1000\n" + bytes_of(8), "its pixels end after 8 of 16 bytes"},
        PnmCase{"raw PBM cut in its second row", "P4\n9 2\n" + bytes_of(3), "its pixels end after 3 of 4 bytes"},
        PnmCase{"PFM cut", "Pf\n2 2\n1\n" + bytes_of(15), "its pixels end after 15 of 16 bytes"},
        PnmCase{"plain PBM cut", "P1\n4 2\n0101\n101", "its pixels end after 7 of 8 values"},
        PnmCase{"plain PPM cut", "P3\n1 2\n255\n1 2 3\n4 5", "its pixels end after 5 of 6 values"},
        PnmCase{"plain PBM with a 2", "P1\n2 1\n02", "its pixel value 2 is not a number"},
        PnmCase{"plain PGM with a word", "P2\n2 1\n255\n1 x", "its pixel value 2 is not a number"},
        PnmCase{"plain PGM with letters after digits", "P2\n2 1\n255\n1 2a", "its pixel value 2 is not a number"},
        PnmCase{"a picture past the pixel limit is left to the loader", "P6\n20000 20000\n255\n", ""}),
    PrintedName());

}  // namespace
