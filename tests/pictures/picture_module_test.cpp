// The picture module as the programs take it: they link neither libvips nor glib, open the
// module only for a picture, find it beside their own folder and nowhere else, and turn a
// module that is missing, broken, without its entry or of another version into one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "libpanel/loaders/pictures/picture_decoder.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

const std::string GIF = std::string(SOURCE_DIR) + "/tests/gif/fixtures/quadrants_80x32.gif";
// A 2 x 2 PPM of red, green, yellow and black.
const std::string FOUR_PIXELS("P6\n2 2\n255\n\xff\x00\x00\x00\xff\x00\xff\xff\x00\x00\x00\x00", 23);
const std::string PICTURE_LINE = "PNM: picture 2 x 2, scaled to 32 x 32\n";
const std::string BINARY = "Converting to binary image ...\n";

// The libraries of libvips and glib, as ldd names them.
const char* const PICTURE_LIBRARIES[] = {"libvips.so", "libglib-2.0.so", "libgobject-2.0.so", "libgio-2.0.so",
                                         "libgmodule-2.0.so"};

// The libraries that ldd lists for file.
ProgramResult linked_libraries(const std::string& file) {
    ProgramOptions options;
    options.own_network = false;
    return run_program({"/bin/sh", "-c", "exec ldd \"$0\"", file}, options);
}

TEST(PictureModule, ProgramsLinkNeitherLibvipsNorGlib) {
    REQUIRE_TOOL("ldd", "libc-bin");
    for (const char* program : {PANELPUSH_PATH, PANELSIM_PATH}) {
        SCOPED_TRACE(program);
        ProgramResult listed = linked_libraries(program);
        ASSERT_EQ(listed.status, 0) << listed.err;
        for (const char* library : PICTURE_LIBRARIES) EXPECT_EQ(listed.out.find(library), std::string::npos) << listed.out;
    }
    ProgramResult module = linked_libraries(PICTURE_MODULE_PATH);
    ASSERT_EQ(module.status, 0) << module.err;
    EXPECT_NE(module.out.find("libvips.so.42"), std::string::npos) << module.out;
}

// The dynamic loader's own account (LD_DEBUG=files) of what a run opened.
std::string opened_files(const std::vector<std::string>& argv, const std::string& folder) {
    ProgramOptions options;
    options.directory = folder;
    options.environment = {"LD_DEBUG=files"};
    ProgramResult run = run_program(argv, options);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.err;
}

TEST(PictureModule, OpenedOnlyForAPicture) {
    REQUIRE_NAMESPACES();
    TempDir dir;
    write_file(dir.file("four.ppm"), FOUR_PIXELS);
    const std::string loaded = "file=" + fs::canonical(PICTURE_MODULE_PATH).string() + " [0];  dynamically loaded by";
    const struct {
        const char* what;
        std::vector<std::string> argv;
        bool opens;
    } cases[] = {
        {"panelpush, a GIF", {PANELPUSH_PATH, GIF, "out.bin"}, false},
        {"panelpush, a picture", {PANELPUSH_PATH, "four.ppm", "out.bin"}, true},
        {"panelpush, a GIF over a picture", {PANELPUSH_PATH, "-b", "four.ppm", GIF, "out.bin"}, true},
        {"panelsim show, a GIF", {PANELSIM_PATH, "show", "--text", GIF}, false},
        {"panelsim show, a picture", {PANELSIM_PATH, "show", "--text", "four.ppm"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string files = opened_files(c.argv, dir.path);
        EXPECT_NE(files.find("file="), std::string::npos) << "LD_DEBUG reported nothing:\n" << files;
        EXPECT_EQ(files.find(loaded) != std::string::npos, c.opens) << files;
        EXPECT_EQ(files.find("libvips") != std::string::npos, c.opens) << files;
    }
}

// A copy of panelpush in a tree of its own, where the test decides what lies at the module's
// place: the same path from the program's folder as in the build and installed trees.
class ModuleTree : public testing::Test {
protected:
    TempDir dir;
    std::string root, program, module;

    void SetUp() override {
        REQUIRE_NAMESPACES();
        root = fs::canonical(dir.path).string();
        const fs::path folder = fs::path(root) / "tree" / "bin";
        fs::create_directories(folder);
        program = (folder / "panelpush").string();
        fs::copy_file(PANELPUSH_PATH, program);
        const fs::path from_program = fs::relative(PICTURE_MODULE_PATH, fs::path(PANELPUSH_PATH).parent_path());
        module = (folder / from_program).lexically_normal().string();
        ASSERT_EQ(module.rfind(root + "/tree/", 0), 0u) << "the module's place " << module << " lies outside the tree";
        fs::create_directories(fs::path(module).parent_path());
        write_file(dir.file("four.ppm"), FOUR_PIXELS);
        write_file(dir.file("front.rgb"), std::string(7680, '\0'));
    }

    ProgramResult run(const std::vector<std::string>& arguments, const std::string& as = "",
                      const std::string& folder = "", const std::vector<std::string>& environment = {}) {
        std::vector<std::string> argv = {as.empty() ? program : as};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        ProgramOptions options;
        options.directory = folder.empty() ? dir.path : folder;
        options.environment = environment;
        return run_program(argv, options);
    }

    // The line of a picture that no decoder reads, for the reason.
    static std::string no_decoder(const std::string& name, const std::string& reason) {
        return name + ": this build of panelpush reads no PNM pictures (" + reason + ")\n";
    }
};

TEST_F(ModuleTree, ModuleAtItsPlaceReadsPictures) {
    fs::copy_file(PICTURE_MODULE_PATH, module);
    ProgramResult pushed = run({"four.ppm", "out.bin"});
    EXPECT_EQ(pushed.err, "");
    EXPECT_EQ(pushed.out, PICTURE_LINE + BINARY);
    EXPECT_EQ(pushed.status, 0);
}

// Whatever lies at the module's place, a picture gets one line naming the reason, status
// 255, and a picture background is left out; a GIF needs no module at all.
TEST_F(ModuleTree, EveryFaultOfTheModuleIsOneLine) {
    const struct {
        const char* what;
        const char* copied;   // the file put at the module's place; nullptr for none
        std::string contents; // else these bytes, where nothing is copied
        std::string reason;   // with the module's path for @
    } cases[] = {
        {"no module", nullptr, "", "its picture module cannot be opened: @: cannot open shared object file: No such file or directory"},
        {"not a shared object", nullptr, std::string(128, 'x'), "its picture module cannot be opened: @: invalid ELF header"},
        {"a module without the entry", NO_ENTRY_MODULE, "", "its picture module cannot be used: @: undefined symbol: panelpush_picture_decoder"},
        {"a module of the next version", OTHER_VERSION_MODULE, "", "its picture module @ is of version " + std::to_string(PICTURE_DECODER_VERSION + 1) + ", not " +
             std::to_string(PICTURE_DECODER_VERSION)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(module);
        if (c.copied != nullptr) fs::copy_file(c.copied, module);
        if (c.copied == nullptr && !c.contents.empty()) write_file(module, c.contents);
        std::string reason = c.reason;
        reason.replace(reason.find('@'), 1, module);
        ProgramResult foreground = run({"four.ppm", "out.bin"});
        EXPECT_EQ(foreground.err, no_decoder("four.ppm", reason));
        EXPECT_EQ(foreground.out, "");
        EXPECT_EQ(foreground.status, 255);
        ProgramResult background = run({"-b", "four.ppm", "front.rgb", "out.bin"});
        EXPECT_EQ(background.err, no_decoder("four.ppm", reason));
        EXPECT_EQ(background.out, "Loading background four.ppm\nPixel errors: red 0, green 0, blue 0\n" + BINARY);
        EXPECT_EQ(background.status, 0);
        ProgramResult gif = run({GIF, "out.bin"});
        EXPECT_EQ(gif.err, "");
        EXPECT_EQ(gif.status, 0);
    }
}

// A working module in the working directory's ../lib, on LD_LIBRARY_PATH and beside the
// link that the program is started through is not taken: only the program's own place counts.
TEST_F(ModuleTree, NoOutsideInputChoosesTheModule) {
    const fs::path decoy = fs::path(root) / "decoy";
    const fs::path decoy_module = decoy / fs::relative(module, fs::path(root) / "tree");
    fs::create_directories(decoy / "bin");
    fs::create_directories(decoy_module.parent_path());
    fs::copy_file(PICTURE_MODULE_PATH, decoy_module);
    fs::create_symlink(program, decoy / "bin" / "panelpush");
    ProgramResult pushed = run({"../../four.ppm", "out.bin"}, "./panelpush", (decoy / "bin").string(),
                               {"LD_LIBRARY_PATH=" + decoy_module.parent_path().string()});
    EXPECT_EQ(pushed.err, no_decoder("../../four.ppm", "its picture module cannot be opened: " + module +
                                                            ": cannot open shared object file: No such file or directory"));
    EXPECT_EQ(pushed.status, 255);
}

}  // namespace
