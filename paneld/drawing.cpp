#include "paneld/drawing.h"

#include "libpanel/text/text_picture.h"

namespace {

std::mutex& drawing_lock() {
    static std::mutex lock;
    return lock;
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

DrawingSession::DrawingSession() : hold(drawing_lock()) { capture_reports(&reports); }

DrawingSession::~DrawingSession() { capture_reports(nullptr); }

PackedImage* draw_canvas_text(std::string_view text, const char* font, PixelCode colour, bool scroll,
                              const Canvas&) {
    // The renderer lays a text out for one board's 32 rows; the canvas takes the top-left of
    // its picture.
    return draw_text(text, font, colour, scroll);
}

std::string reported_error(const ReportCapture& reports, const std::string& hidden, const std::string& shown) {
    std::string text = reports.errors.empty() ? reports.progress : reports.errors;
    replace_all(text, hidden, shown);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::string reported_warnings(const ReportCapture& reports) {
    std::string text = reports.errors;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}
