// panelpush: turns an image into the board's frame and writes it to a file or sends it.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "panelpush/frame_file.h"
#include "panelpush/image.h"
#include "panelpush/link/display_link.h"
#include "panelpush/link/frame_source.h"
#include "panelpush/loaders/gif_animation.h"
#include "panelpush/loaders/load_image.h"

namespace {

// Exit statuses of the driver.
constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = 1;
constexpr int STATUS_NO_IMAGE = -1;   // a shell sees 255

constexpr int OPERAND_COUNT = 2;

constexpr const char* USAGE_TEXT =
    "Usage: panelpush [options] infile.rgb outfile.bin\n"
    "    or panelpush [options] infile.rgb outfile.c\n"
    "    or panelpush [options] infile.rgb hostname\n"
    "Options:\n"
    "-s  scroll the image (only if hostname was given)\n"
    "Press return to continue ...\n";

constexpr const char* OPTION_STRING = "sab:p:w:";

// The largest values of -p and -w: a day.
constexpr long MAX_PACE_MS = 24L * 60 * 60 * 1000;
constexpr long MAX_WAIT_SECONDS = 24L * 60 * 60;

constexpr const char* BAD_VALUE_MESSAGE = "Bad value `%s' for option `-%c' (%s from %ld to %ld).\n";
constexpr const char* ANIMATE_AND_SCROLL_MESSAGE = "Options `-a' and `-s' cannot be used together.\n";

struct Options {
    bool scroll;
    bool animate;
    LinkTiming timing;
    PackedImage* background;   // nullptr when none
};

// What on_early_interrupt reads. The name points into argv and is set before the flag.
const char* volatile interrupted_output = nullptr;
volatile std::sig_atomic_t output_removable = 0;   // 1 while that name is ours to remove

bool is_frame_sized(const PackedImage& image) {
    return image.width == FRAME_WIDTH && image.height == FRAME_HEIGHT;
}

// getopt hands option bytes above 0x7f over as negative values; they are shown unsigned
// and never count as printable.
[[noreturn]] void reject_option(int option) {
    unsigned byte = static_cast<unsigned char>(option);
    if (byte >= 0x20 && byte <= 0x7e) {
        std::fprintf(stderr, "Unknown option `-%c'.\n", static_cast<int>(byte));
    } else {
        std::fprintf(stderr, "Unknown option character `\\x%x'.\n", byte);
    }
    std::exit(STATUS_FAILURE);
}

// Loads a -b image; one of the wrong size is released, and the run goes on without it.
PackedImage* load_background(const char* name) {
    std::printf("Loading background %s\n", name);
    PackedImage* image = load_image(name);
    if (image != nullptr && !is_frame_sized(*image)) {
        std::printf("background image size is not %d x %d, ignoring\n", FRAME_WIDTH, FRAME_HEIGHT);
        release_image(image);
        return nullptr;
    }
    return image;
}

// A whole number from low to high written in decimal digits alone, or else the option's
// refusal: one line on standard error and status 1.
long option_value(int option, const char* text, const char* unit, long low, long high) {
    long value = 0;
    bool valid = *text != '\0';
    for (const char* digit = text; valid && *digit != '\0'; ++digit) {
        valid = *digit >= '0' && *digit <= '9' && value <= (high - (*digit - '0')) / 10;
        if (valid) value = value * 10 + (*digit - '0');
    }
    if (!valid || value < low) {
        std::fprintf(stderr, BAD_VALUE_MESSAGE, text, option, unit, low, high);
        std::exit(STATUS_FAILURE);
    }
    return value;
}

// The first pass over the options takes the settings, so that a bad value or a
// forbidden pair is refused before any -b loads an image. It stops at an unknown option
// and leaves its message to the second pass, which meets it in command-line order.
void scan_settings(int argc, char** argv, Options& options) {
    opterr = 0;
    bool complete = true;
    for (int option; complete && (option = getopt(argc, argv, OPTION_STRING)) != -1;) {
        switch (option) {
        case 's': options.scroll = true; break;
        case 'a': options.animate = true; break;
        case 'p': options.timing.pace_ms = option_value('p', optarg, "milliseconds", 0, MAX_PACE_MS); break;
        case 'w': options.timing.give_up_seconds = option_value('w', optarg, "seconds", 1, MAX_WAIT_SECONDS); break;
        case 'b': break;
        default: complete = false;
        }
    }
    if (complete && options.scroll && options.animate) {
        std::fputs(ANIMATE_AND_SCROLL_MESSAGE, stderr);
        std::exit(STATUS_FAILURE);
    }
}

// The second pass loads the backgrounds and rejects unknown options, in their order.
void scan_backgrounds(int argc, char** argv, Options& options) {
    optind = 0;   // the scanner starts afresh
    opterr = 0;
    for (int option; (option = getopt(argc, argv, OPTION_STRING)) != -1;) {
        switch (option) {
        case 's':
        case 'a':
        case 'p':
        case 'w':
            break;
        case 'b':
            // The last -b decides; an earlier background is no longer needed.
            release_image(options.background);
            options.background = load_background(optarg);
            break;
        default:
            reject_option(optopt);
        }
    }
}

Options scan_options(int argc, char** argv) {
    Options options = {false, false, {PACE_OWN, WAIT_FOR_EVER}, nullptr};
    scan_settings(argc, argv, options);
    scan_backgrounds(argc, argv, options);
    return options;
}

// The interrupt ends scrolling and animations alike.
void install_interrupt_handler(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// The SIGINT handler of scroll mode until the display link runs. Nothing has been sent
// and no frame file is complete, so the run fails, and a frame file being written is
// removed. Only async-signal-safe calls: write, unlink, _exit.
void on_early_interrupt(int signal_number) {
    if (signal_number != SIGINT) return;
    ssize_t ignored = write(STDOUT_FILENO, INTERRUPT_MESSAGE, sizeof INTERRUPT_MESSAGE - 1);
    (void)ignored;
    if (output_removable) unlink(interrupted_output);
    _exit(STATUS_FAILURE);
}

void enable_scroll() {
    std::printf("Enabling scroll, press ctrl-c to quit\n");
    install_interrupt_handler(on_early_interrupt);
}

constexpr const char* HELP_TEXT =
    "Usage: panelpush [options] INPUT OUTPUT\n"
    "Turns INPUT into a frame for the 80 x 32 display board and writes it to OUTPUT\n"
    "or sends it there.\n"
    "INPUT:\n"
    "  NAME.rgb        raw RGB, exactly 80 x 32 pixels (7680 bytes)\n"
    "  NAME.gif        GIF, 32 rows high, any width (exactly 80 x 32 for a file)\n"
    "  NAME.bin        binary frame file, exactly 640 bytes\n"
    "OUTPUT:\n"
    "  HOST            a host name or IPv4 address: send the frame to the board (UDP)\n"
    "  NAME.c, NAME.h  write the frame as a C array for the firmware\n"
    "  NAME            any other name: write the 640 frame bytes\n"
    "Options (display mode only):\n"
    "  -s              scroll the image a pixel per acknowledged frame until ctrl-c\n"
    "  -b FILE         lay the image over the 80 x 32 background FILE\n"
    "  -a              play every image of an animated GIF\n"
    "  -p MS           send frames at least MS milliseconds apart (with -s),\n"
    "                  or show each image MS milliseconds (with -a)\n"
    "  -w SECONDS      give up when a frame is not acknowledged within SECONDS\n"
    "  --help          print this text and exit\n"
    "  --version       print the version and exit\n";

// A lone --help or --version prints its text and ends the run, with status 0 only when the
// text reached standard output; any other command line goes to the option scan unchanged.
void answer_help_or_version(int argc, char** argv) {
    if (argc != 2) return;
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(HELP_TEXT, stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("panelpush %s\n", PANEL_VERSION);
    } else {
        return;
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::perror("write(stdout)");
        std::exit(STATUS_FAILURE);
    }
    std::exit(STATUS_OK);
}

[[noreturn]] void show_usage() {
    std::fputs(USAGE_TEXT, stdout);
    std::fflush(stdout);
    std::getchar();
    std::exit(STATUS_FAILURE);
}

// Digits and dots only, as "1", "123" or "10.0.0.2": the only forms read as an address.
bool is_dotted_decimal(const char* name) {
    if (*name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (std::isdigit(static_cast<unsigned char>(*p)) == 0 && *p != '.') return false;
    }
    return true;
}

// The first IPv4 address of host, if it is dotted decimal or the resolver knows it. Other
// numeric forms, which getaddrinfo would take as addresses (0xff, 0x7f.1), are file names.
bool lookup_display(const char* host, in_addr& address) {
    const bool numeric = is_dotted_decimal(host);
    in_addr ignored;
    if (!numeric && inet_aton(host, &ignored) != 0) return false;
    addrinfo hints = {};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = numeric ? AI_NUMERICHOST : 0;
    addrinfo* found = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// True when name itself is a regular file or nothing yet: opening it for writing then
// makes or truncates a regular file of ours. A link, a device or a pipe is not ours.
bool may_become_own_file(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return S_ISREG(status.st_mode);
    return errno == ENOENT;
}

// True when name itself (lstat: not what a link leads to) is the regular file open as stream.
bool is_own_regular_file(const char* name, std::FILE* stream) {
    struct stat named, opened;
    return lstat(name, &named) == 0 && S_ISREG(named.st_mode) && fstat(fileno(stream), &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// File mode: writes the 80 x 32 foreground as a C-source or binary frame file. A write
// or close that fails is reported, and an incomplete file is removed when the name itself
// is the regular file written; an interrupt on the way removes it too.
[[noreturn]] void write_frame_file(const PackedImage& image, const char* name) {
    if (!is_frame_sized(image)) {
        std::printf("image size is not %d x %d\n", FRAME_WIDTH, FRAME_HEIGHT);
        std::exit(STATUS_FAILURE);
    }
    const bool c_source = is_c_source_name(name);
    std::printf(c_source ? "Converting to c source code ...\n" : "Converting to binary image ...\n");
    // Set before the open, which may make the file, and may block on a FIFO.
    interrupted_output = name;
    output_removable = may_become_own_file(name);
    std::FILE* stream = std::fopen(name, c_source ? "w" : "wb");
    if (stream == nullptr) {
        output_removable = 0;
        std::perror("open(outfile)");
        std::exit(STATUS_FAILURE);
    }
    const bool removable = is_own_regular_file(name, stream);
    output_removable = removable;
    const FrameView frame(image.pixels, FRAME_BYTES);
    if (c_source) {
        write_c_frame(stream, name, frame);
    } else {
        write_binary_frame(stream, frame);
    }
    bool failed = std::ferror(stream) != 0;
    if (std::fclose(stream) != 0) failed = true;
    if (failed) {
        std::perror("write(outfile)");
        if (removable) std::remove(name);
        std::exit(STATUS_FAILURE);
    }
    output_removable = 0;
    std::exit(STATUS_OK);
}

// What the display shows: the animation played, the image scrolled or the one frame.
// An input that is not a GIF holds one image, which -a shows as a still.
FrameSource display_frames(const Options& options, const PackedImage& foreground, const char* input_name) {
    if (options.scroll) return scrolled_frames(foreground, options.background);
    if (!options.animate || !is_gif_name(input_name)) return still_frames(foreground, options.background);
    GifAnimation* animation = open_gif_animation(input_name);
    if (animation == nullptr) std::exit(STATUS_FAILURE);
    return animation_frames(*animation, options.background);
}

}  // namespace

int main(int argc, char** argv) {
    // Line buffering keeps every finished line safe from the interrupt handler's _exit.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

    answer_help_or_version(argc, argv);
    // The images are used until the process ends; held in statics, they stay reachable to
    // the end, as a leak checker expects of memory that is never given back.
    static Options options = scan_options(argc, argv);
    if (options.scroll) enable_scroll();
    if (options.animate) install_interrupt_handler(on_early_interrupt);
    if (argc - optind != OPERAND_COUNT) show_usage();
    const char* input_name = argv[optind];
    const char* output_name = argv[optind + 1];

    static PackedImage* foreground = load_image(input_name);
    if (foreground == nullptr) return STATUS_NO_IMAGE;
    if (foreground->width < FRAME_WIDTH || foreground->height != FRAME_HEIGHT) {
        std::printf("image size is not %d x %d or wider!\n", FRAME_WIDTH, FRAME_HEIGHT);
    }

    in_addr display;
    if (lookup_display(output_name, display)) {
        static FrameSource frames = display_frames(options, *foreground, input_name);
        // From here on ctrl-c ends the scrolling or the play that the user asked for: status 0.
        if (options.scroll || options.animate) install_interrupt_handler(on_interrupt);
        run_display_link(frames, options.timing, output_name, display);
    }
    write_frame_file(*foreground, output_name);
}
