#include "paneld/drawing.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "libpanel/text/text_picture.h"

namespace {

struct DrawingJob {
    const std::function<void()>* work;
    ReportCapture* reports;
    bool done;
};

// The jobs wait in the order they came; at most one per thread that asks, so the queue is as
// long as the API's workers at the most.
struct DrawingThread {
    std::mutex lock;
    std::condition_variable changed;   // a job came, one is done, or stopping
    std::deque<DrawingJob*> jobs;
    bool stopping = false;
    std::thread thread;
};

DrawingThread drawing;

void run_jobs() {
    std::unique_lock<std::mutex> hold(drawing.lock);
    for (;;) {
        drawing.changed.wait(hold, [] { return drawing.stopping || !drawing.jobs.empty(); });
        if (drawing.jobs.empty()) return;
        DrawingJob* job = drawing.jobs.front();
        drawing.jobs.pop_front();
        hold.unlock();
        capture_reports(job->reports);
        (*job->work)();
        capture_reports(nullptr);
        hold.lock();
        job->done = true;
        drawing.changed.notify_all();
    }
}

void replace_all(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

void drop_final_newlines(std::string& text) {
    while (!text.empty() && text.back() == '\n') text.pop_back();
}

}  // namespace

void start_drawing() {
    drawing.stopping = false;
    drawing.thread = std::thread(run_jobs);
}

void stop_drawing() {
    {
        std::lock_guard<std::mutex> hold(drawing.lock);
        drawing.stopping = true;
    }
    drawing.changed.notify_all();
    if (drawing.thread.joinable()) drawing.thread.join();
}

void run_drawing(const std::function<void()>& work, ReportCapture& reports) {
    DrawingJob job = {&work, &reports, false};
    std::unique_lock<std::mutex> hold(drawing.lock);
    drawing.jobs.push_back(&job);
    drawing.changed.notify_all();
    drawing.changed.wait(hold, [&] { return job.done; });
}

TextPicture draw_canvas_text(std::string_view text, const char* font, PixelCode colour, bool scroll,
                             const Canvas& canvas) {
    const TextCanvas size = {wall_width(canvas), wall_height(canvas)};
    return draw_text(text, font, colour, size, scroll ? TEXT_SCROLLED : TEXT_SHOWN);
}

std::string reported_error(const ReportCapture& reports, const std::string& hidden, const std::string& shown) {
    std::string text = reports.errors.empty() ? reports.progress : reports.errors;
    replace_all(text, hidden, shown);
    drop_final_newlines(text);
    return text;
}

std::string reported_warnings(const ReportCapture& reports) {
    std::string text = reports.errors;
    drop_final_newlines(text);
    return text;
}
