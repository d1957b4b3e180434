#include "panelpush/input_source.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libpanel/loaders/frame_sequence.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/load_image.h"
#include "libpanel/loaders/pictures/animated_picture.h"
#include "libpanel/loaders/standard_input.h"
#include "libpanel/text/text_picture.h"
#include "panelpush/run_status.h"

namespace {

// The input operand that stands for standard input.
constexpr const char* STANDARD_INPUT_OPERAND = "-";

bool is_standard_input(const char* input) { return std::strcmp(input, STANDARD_INPUT_OPERAND) == 0; }

// The input file: how it is opened and named, and the loader that takes it.
struct InputFile {
    InputName name;
    ImageType type;
};

// The input operand's file: a file by its name, whose ending picks the loader, or standard
// input, read once and told by its content. Ends the run (255) when standard input holds
// no picture.
InputFile find_input(const char* input) {
    if (!is_standard_input(input)) return {named_file(input), image_type_of_name(input)};
    // Read once; what it was read into stays open to the end of the run.
    static StandardInput standard = {};
    if (!read_standard_input(standard)) std::exit(STATUS_NO_IMAGE);
    return {standard_input_name(standard), standard.type};
}

// The canvas: 80 x 32 for one board.
void warn_if_not_canvas_wide(int width, int height, CanvasSize canvas) {
    if (width < canvas.width || height != canvas.height) {
        std::printf("image size is not %d x %d or wider!\n", canvas.width, canvas.height);
    }
}

// How a text's picture is used: scrolled, shown on the board, or written to a file.
TextUse text_use(const Options& options, bool to_board) {
    if (options.scroll) return TEXT_SCROLLED;
    return to_board ? TEXT_SHOWN : TEXT_IN_FILE;
}

// The foreground: the text drawn (-t) or the input loaded as a still, then the size
// warning. Ends the run when there is none: 255 for an image that does not load, 1 for text.
// right_to_left: the text reads right to left.
const PackedImage& load_foreground(const Options& options, const InputFile* input, bool to_board,
                                   std::string& font_file, bool& right_to_left) {
    const CanvasSize canvas = options.pictures.canvas;
    PackedImage* foreground = nullptr;
    right_to_left = false;
    if (input == nullptr) {
        const TextPicture picture = draw_text_picture(options.text, canvas, text_use(options, to_board), &font_file);
        foreground = picture.image;
        right_to_left = picture.right_to_left;
    } else {
        foreground = load_image_of_type(input->name, input->type, options.pictures);
    }
    if (foreground == nullptr) std::exit(input == nullptr ? STATUS_FAILURE : STATUS_NO_IMAGE);
    warn_if_not_canvas_wide(foreground->width, foreground->height, canvas);
    return *foreground;
}

// -a on a GIF: the player reads the file once, its first image (as the still reader would,
// with its lines and failures, status 255) when it opens, then every other as it plays.
FrameSource gif_frames(const InputName& input, const PackedImage* background, CanvasSize canvas) {
    GifAnimation* animation = open_gif_animation(input, GIF_CANVAS_CODES, canvas);
    if (animation == nullptr) std::exit(STATUS_NO_IMAGE);
    int width = 0, height = 0;
    gif_animation_size(*animation, width, height);
    warn_if_not_canvas_wide(width, height, canvas);
    return animation_frames(*animation, background, canvas);
}

// -a on an animated WebP or PNG, or a GIF taken as a picture: played as it is read. A
// picture without an animation is shown as a still: false.
bool animated_picture_source(const InputFile& input, const Options& options, FrameSource& frames) {
    AnimatedPicture* animation = nullptr;
    switch (open_animated_picture(input.name, input.type, options.pictures, animation)) {
    case ANIMATED_OPENED: break;
    case ANIMATED_NOT_ANIMATED: return false;
    case ANIMATED_FAILED: std::exit(STATUS_NO_IMAGE);
    }
    frames = animated_picture_frames(*animation, options.background, options.pictures.canvas);
    return true;
}

// -a on a file of frames: played as it is read, not loaded as one image.
FrameSource frame_file_source(const char* input, const PackedImage* background, CanvasSize canvas) {
    FrameSequence* sequence = open_frame_sequence(input, canvas);
    if (sequence == nullptr) std::exit(STATUS_NO_IMAGE);
    return frame_file_frames(*sequence, background, canvas);
}

}  // namespace

// What the input shows, over the background: the animation played, the file of frames,
// the picture scrolled (a text that reads right to left the other way) or the one frame,
// each frame the whole canvas. An input that is no GIF, animated WebP or PNG nor a file of
// frames holds one image, which -a shows as a still. -t has no input file.
FrameSource open_input(const Options& options, const Operands& operands, bool to_board, std::string& font_file) {
    InputFile input = {};
    if (operands.input != nullptr) input = find_input(operands.input);   // -a never comes with -t
    const PackedImage* background = options.background;
    const CanvasSize canvas = options.pictures.canvas;
    const bool gif = input.type.kind == IMAGE_GIF;
    FrameSource frames = {};
    if (options.animate && (input.type.kind == IMAGE_PICTURE || (gif && options.pictures.gif_as_picture)) &&
        animated_picture_source(input, options, frames)) {
        return frames;
    }
    if (options.animate && gif) return gif_frames(input.name, background, canvas);
    if (options.animate && input.type.kind == IMAGE_FRAME_FILE) return frame_file_source(input.name.path, background, canvas);
    bool right_to_left = false;
    const PackedImage& foreground =
        load_foreground(options, operands.input != nullptr ? &input : nullptr, to_board, font_file, right_to_left);
    if (options.scroll && right_to_left) return scrolled_rightward_frames(foreground, background, canvas);
    if (options.scroll) return scrolled_frames(foreground, background, canvas);
    return still_frames(foreground, background, canvas);
}

const char* picture_source(const Operands& operands, const std::string& font_file) {
    if (operands.input == nullptr) return font_file.empty() ? nullptr : font_file.c_str();
    // Standard input is no file that an output could replace.
    return is_standard_input(operands.input) ? nullptr : operands.input;
}
