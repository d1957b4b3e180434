#include "paneld/prepare.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "libpanel/loaders/frame_sequence.h"
#include "libpanel/loaders/gif/gif_animation.h"
#include "libpanel/loaders/load_image.h"
#include "libpanel/link/frame_source.h"
#include "libpanel/report/report.h"
#include "paneld/drawing.h"
#include "paneld/limits.h"

namespace {

// The name an upload's messages give it, for the private file's path.
constexpr const char* UPLOAD_NAME = "upload";

// An upload's bytes in a private file with its type's ending; the file goes with the record.
struct UploadFile {
    std::string path;
    UploadFile() = default;
    UploadFile(const UploadFile&) = delete;
    UploadFile& operator=(const UploadFile&) = delete;
    ~UploadFile() {
        if (!path.empty()) unlink(path.c_str());
    }
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool keep_upload(const char* folder, const char* ending, std::string_view body, UploadFile& file, std::string& error) {
    std::string path = std::string(folder) + "/upload-XXXXXX" + ending;
    const int fd = mkostemps(path.data(), static_cast<int>(std::strlen(ending)), O_CLOEXEC);
    if (fd < 0) {
        error = "paneld cannot keep the upload in " + std::string(folder) + ": " + std::strerror(errno);
        return false;
    }
    file.path = path;
    const bool written = write_all(fd, body);
    const int reason = errno;
    if (close(fd) != 0 || !written) {
        error = "paneld cannot keep the upload in " + std::string(folder) + ": " + std::strerror(written ? errno : reason);
        return false;
    }
    return true;
}

bool content_fits(const PreparedContent& content, std::size_t more) {
    return content_bytes(content) + more <= MAX_CONTENT_BYTES;
}

// Appends one frame of the canvas's size.
void append_frame(PreparedContent& content, CanvasView frame, long delay_ms) {
    content.frames.insert(content.frames.end(), frame.begin(), frame.end());
    content.delays_ms.push_back(delay_ms);
}

bool refuse_frame_count(const char* name, const char* what) {
    report(REPORT_ERROR, "%s: more than %d %s; paneld keeps at most %d frames of an upload\n", name,
           MAX_FRAMES_PER_UPLOAD, what, MAX_FRAMES_PER_UPLOAD);
    return false;
}

bool room_for_frame(const PreparedContent& content, const char* name, const char* what) {
    if (static_cast<int>(frame_count(content)) < MAX_FRAMES_PER_UPLOAD &&
        content_fits(content, wall_bytes(content.canvas))) {
        return true;
    }
    return refuse_frame_count(name, what);
}

// A GIF played as the player plays it: every image of its first play with its delay, then
// played as often as the file says.
bool load_animation(const char* path, const char* name, PreparedContent& content) {
    GifAnimation* animation = open_gif_animation(path, wall_canvas(content.canvas));
    if (animation == nullptr) return false;
    end_gif_after_first_play(*animation);
    std::vector<std::uint8_t> window(wall_bytes(content.canvas));
    bool loaded = true;
    for (;;) {
        int delay_ms = 0;
        const AnimationStep step = next_gif_frame(*animation, window, delay_ms);
        if (step == ANIMATION_END) break;
        if (step == ANIMATION_FAILED || !room_for_frame(content, name, "images")) {
            loaded = false;
            break;
        }
        append_frame(content, window, delay_ms);
    }
    content.plays = gif_play_count(*animation);
    close_gif_animation(animation);
    return loaded;
}

// The frames of a .bin, each held as panelpush -a holds them, played once.
bool load_frame_file(const char* path, const char* name, PreparedContent& content) {
    FrameSequence* sequence = open_frame_sequence(path, wall_canvas(content.canvas));
    if (sequence == nullptr) return false;
    std::vector<std::uint8_t> frame(wall_bytes(content.canvas));
    bool loaded = true;
    for (;;) {
        const AnimationStep step = next_sequence_frame(*sequence, frame);
        if (step == ANIMATION_END) break;
        if (step == ANIMATION_FAILED || !room_for_frame(content, name, "frames")) {
            loaded = false;
            break;
        }
        append_frame(content, frame, FRAME_FILE_HOLD_MS);
    }
    close_frame_sequence(sequence);
    content.plays = 1;
    return loaded;
}

// The rows of picture that a scroll shows, kept as the content's wide picture.
bool keep_scroll_picture(const PackedImage& picture, const char* name, PreparedContent& content) {
    const int rows = std::min(picture.height, wall_height(content.canvas));
    const std::size_t bytes = row_bytes(picture) * static_cast<std::size_t>(std::max(rows, 0));
    if (bytes > MAX_CONTENT_BYTES) {
        report(REPORT_ERROR, "%s: a scroll of %d x %d pixels would take %zu bytes, more than the %zu paneld keeps for one item\n",
               name, picture.width, rows, bytes, MAX_CONTENT_BYTES);
        return false;
    }
    content.kind = CONTENT_SCROLL;
    content.picture_width = picture.width;
    content.picture_height = rows;
    content.picture.assign(picture.pixels, picture.pixels + bytes);
    return true;
}

// A still (the top left of the picture) or, with scroll and a picture with columns, a scroll.
bool keep_picture(const PackedImage& picture, bool scroll, const char* name, PreparedContent& content) {
    if (scroll && picture.width >= PIXELS_PER_BYTE) return keep_scroll_picture(picture, name, content);
    content.kind = CONTENT_FRAMES;
    content.frames.resize(wall_bytes(content.canvas));
    copy_top_left(picture, content.canvas, content.frames.data());
    content.delays_ms.assign(1, 0);
    content.plays = 1;
    return true;
}

// Loads the upload by its ending, as panelpush loads a file of that name. False after the
// loader's message.
bool load_upload(const char* path, const char* name, const ContentRequest& request, PreparedContent& content) {
    content.kind = CONTENT_FRAMES;
    if (!request.scroll && is_gif_name(path)) return load_animation(path, name, content);
    if (!request.scroll && is_frame_file_name(path)) return load_frame_file(path, name, content);
    const PictureSettings settings = {request.scroll ? PICTURE_SCROLLED : PICTURE_STILL, request.cover, request.dither,
                                      request.cover || request.dither, wall_canvas(content.canvas)};
    PackedImage* picture = load_image(path, settings);
    if (picture == nullptr) return false;
    const bool kept = keep_picture(*picture, request.scroll, name, content);
    release_image(picture);
    return kept;
}

PrepareResult prepare_picture(const PrepareContext& context, const ContentRequest& request, std::string_view body,
                              PreparedContent& content, std::string& error) {
    UploadFile file;
    if (!keep_upload(context.upload_folder, request.upload->ending, body, file, error)) return PREPARE_FAILED;
    const std::string name = std::string(UPLOAD_NAME) + request.upload->ending;
    ReportCapture reports;
    bool loaded = false;
    run_drawing([&] { loaded = load_upload(file.path.c_str(), name.c_str(), request, content); }, reports);
    if (loaded) return PREPARED;
    error = reported_error(reports, file.path, name);
    if (error.empty()) error = name + ": no picture could be read from it";
    return PREPARE_REFUSED;
}

PrepareResult prepare_text(const ContentRequest& request, PreparedContent& content, std::string& error,
                           std::string& warnings) {
    ReportCapture reports;
    bool kept = false;
    run_drawing([&] {
        const TextPicture drawn = draw_canvas_text(request.text, request.font.empty() ? nullptr : request.font.c_str(),
                                                   request.colour, request.scroll, content.canvas);
        if (drawn.image == nullptr) return;
        kept = keep_picture(*drawn.image, request.scroll, "The text", content);
        content.rightward = kept && content.kind == CONTENT_SCROLL && drawn.right_to_left;
        release_image(drawn.image);
    }, reports);
    if (!kept) {
        error = reported_error(reports);
        return PREPARE_REFUSED;
    }
    warnings = reported_warnings(reports);
    return PREPARED;
}

PrepareResult prepare_clock(const PrepareContext& context, const ContentRequest& request, PreparedContent& content,
                            std::string& error) {
    auto face = std::make_shared<ClockFace>();
    face->format = request.format;
    face->font = request.font;
    face->colour = request.colour;
    face->canvas = content.canvas;
    face->unit_seconds = clock_unit_seconds(request.format);
    if (!start_clock_face(*context.clocks, face, error)) return PREPARE_REFUSED;
    content.kind = CONTENT_CLOCK;
    content.clock = face;
    return PREPARED;
}

void describe_content(PreparedContent& content) {
    if (content.kind == CONTENT_FRAMES && content.description["kind"] == "picture") {
        content.description["frames"] = frame_count(content);
    }
    if (content.kind == CONTENT_SCROLL) content.description["width"] = content.picture_width;
}

}  // namespace

PrepareResult prepare_content(const PrepareContext& context, const ContentRequest& request, std::string_view body,
                              PreparedContent& content, std::string& error, std::string& warnings) {
    content = PreparedContent{};
    content.show = request.show;
    content.canvas = context.canvas;
    content.description = describe_request(request);
    PrepareResult result = PREPARE_REFUSED;
    switch (request.kind) {
    case REQUEST_TEXT: result = prepare_text(request, content, error, warnings); break;
    case REQUEST_CLOCK: result = prepare_clock(context, request, content, error); break;
    case REQUEST_PICTURE: result = prepare_picture(context, request, body, content, error); break;
    }
    if (result == PREPARED) describe_content(content);
    return result;
}
