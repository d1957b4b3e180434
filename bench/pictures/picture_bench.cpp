// panelpush on pictures, as whole processes, against the README's ImageMagick recipe followed
// by panelpush on the recipe's GIF, in the same run on the same files. See bench/README.md.
//
//   picture_bench [--runs N] [--keep DIR]
//
// The pictures are made with ImageMagick at the start (or taken from DIR when it holds
// them already): two 6000 x 4000 pictures, a photo-like one (a plasma fractal with noise)
// and the same plasma smooth, each as JPEG (quality 90) and as PNG, the photo as a
// progressive JPEG too, and an 80 x 32 picture of the four board colours as PNG and GIF.
// Each program is run N times, all variants taking turns; the time is the wall-clock time
// from the start of a process to its end as the parent sees it, the memory the peak
// resident size (ru_maxrss) that wait4 reports for it.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Run {
    double ms;
    long max_rss_kb;
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "picture_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string read_text(const std::string& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream content;
    content << stream.rdbuf();
    return content.str();
}

// Runs argv to its end with standard output and error into log; status 0 or the bench ends.
Run run_process(const std::vector<std::string>& argv, const std::string& log) {
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t child;
    if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) != 0) die("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage = {};
    if (wait4(child, &status, 0, &usage) != child) die("wait4 failed");
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(argv[0] + " failed:\n" + read_text(log));
    return {std::chrono::duration<double, std::milli>(end - start).count(), usage.ru_maxrss};
}

// A run of several processes one after the other: times add up, the peak is the largest.
Run run_all(const std::vector<std::vector<std::string>>& commands, const std::string& log) {
    Run total = {0, 0};
    for (const auto& command : commands) {
        const Run run = run_process(command, log);
        total.ms += run.ms;
        total.max_rss_kb = std::max(total.max_rss_kb, run.max_rss_kb);
    }
    return total;
}

bool exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// The README's photo recipe, as words: the line after "<!-- recipe: photo -->" and its fence.
std::vector<std::string> readme_photo_recipe() {
    const std::string readme = read_text(std::string(SOURCE_DIR) + "/README.md");
    const std::string marker = "<!-- recipe: photo -->\n```sh\n";
    const std::size_t at = readme.find(marker);
    if (at == std::string::npos) die("README.md has no photo recipe");
    const std::size_t begin = at + marker.size();
    const std::string line = readme.substr(begin, readme.find('\n', begin) - begin);
    if (line.find_first_of("'\"\\$") != std::string::npos) die("the photo recipe needs a shell: " + line);
    std::vector<std::string> words;
    std::istringstream split(line);
    for (std::string word; split >> word;) words.push_back(word);
    return words;
}

// The recipe on input, its GIF written to output, its palette taken from the source tree.
std::vector<std::string> recipe_for(const std::vector<std::string>& recipe, const std::string& input,
                                    const std::string& output) {
    std::vector<std::string> words = recipe;
    for (std::string& word : words) {
        if (word == "photo.png") word = input;
        else if (word == "photo.gif") word = output;
        else if (word == "examples/palette.gif") word = std::string(SOURCE_DIR) + "/examples/palette.gif";
    }
    return words;
}

void make_pictures(const std::string& dir) {
    const std::string log = dir + "/make.log";
    if (!exists(dir + "/photo.jpg")) {
        std::printf("making the 6000 x 4000 photo (ImageMagick, about 10 s) ...\n");
        run_process({"convert", "-seed", "1", "-size", "6000x4000", "plasma:fractal", "-attenuate", "0.25", "+noise",
                     "Gaussian", "-quality", "90", dir + "/photo.jpg"},
                    log);
    }
    if (!exists(dir + "/photo.png")) run_process({"convert", dir + "/photo.jpg", dir + "/photo.png"}, log);
    if (!exists(dir + "/smooth.jpg")) {
        std::printf("making the 6000 x 4000 smooth picture (ImageMagick, about 5 s) ...\n");
        run_process({"convert", "-seed", "1", "-size", "6000x4000", "plasma:fractal", "-quality", "90",
                     dir + "/smooth.jpg"},
                    log);
    }
    if (!exists(dir + "/smooth.png")) run_process({"convert", dir + "/smooth.jpg", dir + "/smooth.png"}, log);
    // The photo as a progressive JPEG, as web pages serve them: libjpeg holds every
    // coefficient of such a file while it decodes it.
    if (!exists(dir + "/progressive.jpg")) {
        run_process({"convert", dir + "/photo.jpg", "-interlace", "JPEG", "-quality", "90", dir + "/progressive.jpg"}, log);
    }
    if (!exists(dir + "/small.png")) {
        run_process({"convert", "-size", "80x32", "xc:#000000", "-fill", "#ff0000", "-draw", "rectangle 4,4 35,27",
                     "-fill", "#00ff00", "-draw", "rectangle 44,4 75,27", "-fill", "#ffff00", "-draw",
                     "rectangle 30,12 49,19", "-define", "png:color-type=2", dir + "/small.png"},
                    log);
    }
    if (!exists(dir + "/small.gif")) run_process({"convert", dir + "/small.png", dir + "/small.gif"}, log);
}

struct Variant {
    std::string name;
    std::vector<std::vector<std::string>> commands;
    std::vector<Run> runs;
};

double median_ms(std::vector<Run> runs) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.ms < b.ms; });
    const std::size_t n = runs.size();
    return n % 2 == 1 ? runs[n / 2].ms : (runs[n / 2 - 1].ms + runs[n / 2].ms) / 2;
}

double best_ms(const std::vector<Run>& runs) {
    double best = runs.front().ms;
    for (const Run& run : runs) best = std::min(best, run.ms);
    return best;
}

long peak_kb(const std::vector<Run>& runs) {
    long peak = 0;
    for (const Run& run : runs) peak = std::max(peak, run.max_rss_kb);
    return peak;
}

void print_variant(const Variant& variant) {
    std::printf("  %-38s median %8.1f ms  best %8.1f ms  peak RSS %7.1f MB\n", variant.name.c_str(), median_ms(variant.runs),
                best_ms(variant.runs), peak_kb(variant.runs) / 1024.0);
}

// The share of the 2560 pixels in which two frame files agree.
int agreeing_pixels(const std::string& a, const std::string& b) {
    const std::string x = read_text(a), y = read_text(b);
    if (x.size() != 640 || y.size() != 640) return -1;
    int same = 0;
    for (std::size_t i = 0; i < 640; ++i) {
        for (int shift = 0; shift < 8; shift += 2) same += ((x[i] >> shift) & 3) == ((y[i] >> shift) & 3);
    }
    return same;
}

void compare(const char* what, const Variant& ours, const Variant& recipe, double speed_target, double memory_target) {
    const double speed = median_ms(recipe.runs) / median_ms(ours.runs);
    const double memory = static_cast<double>(peak_kb(ours.runs)) / static_cast<double>(peak_kb(recipe.runs));
    std::printf("  %s: panelpush is %.2f x faster (median against median; best against best %.2f x), target %.0f x: %s\n",
                what, speed, best_ms(recipe.runs) / best_ms(ours.runs), speed_target, speed >= speed_target ? "met" : "MISSED");
    std::printf("  %s: panelpush's peak memory is %.3f of the recipe's, target at most %.2f: %s\n", what, memory,
                memory_target, memory <= memory_target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
        else die("usage: picture_bench [--runs N] [--keep DIR]");
    }
    // In a network namespace of its own no output name is ever looked up on a network.
    if (unshare(CLONE_NEWNET) != 0) {
        std::printf("(not root: panelpush's host lookups of the output names may ask the name service)\n");
    }
    char pattern[] = "/tmp/picture-bench-XXXXXX";
    const std::string dir = !keep.empty() ? keep : (mkdtemp(pattern) != nullptr ? pattern : "");
    if (dir.empty()) die("cannot make a folder");
    if (!keep.empty()) run_process({"mkdir", "-p", dir}, "/dev/null");
    make_pictures(dir);

    const std::string panelpush = PANELPUSH_PATH;
    const std::vector<std::string> recipe = readme_photo_recipe();
    const std::string log = dir + "/run.log";
    auto file = [&](const char* name) { return dir + "/" + name; };
    // Two 6000 x 4000 pictures, each as JPEG and PNG: the photo (a plasma fractal with
    // noise, like a camera's) and the same plasma smooth, whose PNG rows are mostly
    // Paeth-filtered and slower to unfilter.
    std::vector<Variant> variants;
    for (const char* picture : {"photo", "smooth", "progressive"}) {
        for (const char* format : {"jpg", "png"}) {
            if (std::strcmp(picture, "progressive") == 0 && std::strcmp(format, "png") == 0) continue;
            const std::string input = file((std::string(picture) + "." + format).c_str());
            const std::string stem = file((std::string(picture) + "-" + format).c_str());
            variants.push_back({std::string(picture) + "." + format + ": panelpush -z",
                                {{panelpush, "-z", input, stem + "-ours.bin"}}, {}});
            variants.push_back({std::string(picture) + "." + format + ": recipe, then panelpush",
                                {recipe_for(recipe, input, stem + "-recipe.gif"),
                                 {panelpush, stem + "-recipe.gif", stem + "-recipe.bin"}},
                                {}});
        }
    }
    variants.push_back({"80 x 32 PNG: panelpush", {{panelpush, file("small.png"), file("small-png.bin")}}, {}});
    variants.push_back({"80 x 32 GIF: panelpush", {{panelpush, file("small.gif"), file("small-gif.bin")}}, {}});
    std::printf("recipe: ");
    for (const std::string& word : recipe) std::printf("%s ", word.c_str());
    std::printf("\n%d runs of each, taking turns, in %s\n", runs, dir.c_str());
    for (int run = 0; run < runs; ++run) {
        for (Variant& variant : variants) variant.runs.push_back(run_all(variant.commands, log));
    }
    for (const Variant& variant : variants) print_variant(variant);
    const std::size_t large = variants.size() - 2;   // the pairs before the two 80 x 32 loads
    for (std::size_t i = 0; i + 1 < large; i += 2) {
        const bool jpeg = variants[i].name.find(".jpg") != std::string::npos;
        // libjpeg decodes a progressive JPEG's every scan into a buffer of all its
        // coefficients, whatever it is shrunk to: no shrink on load saves that.
        const bool progressive = variants[i].name.find("progressive") != std::string::npos;
        compare(variants[i].name.substr(0, variants[i].name.find(':')).c_str(), variants[i], variants[i + 1],
                progressive ? 2 : jpeg ? 5 : 2, progressive ? 0.5 : 0.25);
    }
    std::printf("  80 x 32: the PNG takes %.1f ms more than the GIF (median), %.1f MB more peak memory\n",
                median_ms(variants[large].runs) - median_ms(variants[large + 1].runs),
                (peak_kb(variants[large].runs) - peak_kb(variants[large + 1].runs)) / 1024.0);
    std::printf("  frames: panelpush and the recipe agree on");
    for (const char* stem : {"photo-jpg", "photo-png", "smooth-jpg", "smooth-png", "progressive-jpg"}) {
        std::printf(" %d (%s)", agreeing_pixels(file((std::string(stem) + "-ours.bin").c_str()),
                                                file((std::string(stem) + "-recipe.bin").c_str())),
                    stem);
    }
    std::printf(" of 2560 pixels; the two 80 x 32 loads on %d\n",
                agreeing_pixels(file("small-png.bin"), file("small-gif.bin")));
    if (keep.empty()) run_process({"rm", "-rf", dir}, "/dev/null");
    return 0;
}
