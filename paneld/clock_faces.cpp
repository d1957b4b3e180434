#include "paneld/clock_faces.h"

#include <condition_variable>
#include <cstring>
#include <ctime>
#include <thread>

#include "paneld/drawing.h"
#include "paneld/limits.h"

namespace {

using SystemClock = std::chrono::system_clock;

// After a boundary the preparer wakes this much later, so that the unit has begun.
constexpr auto PAST_BOUNDARY = std::chrono::milliseconds(2);
// With no clock it still looks this often whether it is to stop.
constexpr auto IDLE_WAKE = std::chrono::minutes(10);

// The conversions whose text changes every second.
constexpr char SECOND_CONVERSIONS[] = "STsrXc+";

long long seconds_of(SystemClock::time_point moment) {
    return std::chrono::floor<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// Draws the face's frame of the unit that starts at unit_start. False with the renderer's words.
bool draw_unit(const ClockFace& face, long long unit_start, std::vector<std::uint8_t>& frame, std::string& error) {
    std::string text;
    if (!clock_text(face.format, unit_start, text)) {
        error = "The format `" + face.format + "' gives more than " + std::to_string(MAX_CLOCK_TEXT_BYTES) +
                " bytes of text.";
        return false;
    }
    ReportCapture reports;
    bool drawn = false;
    run_drawing([&] {
        const TextPicture picture = draw_canvas_text(text, face.font.c_str(), face.colour, false, face.canvas);
        if (picture.image == nullptr) return;
        frame.resize(wall_bytes(face.canvas));
        copy_top_left(*picture.image, face.canvas, frame.data());
        release_image(picture.image);
        drawn = true;
    }, reports);
    if (!drawn) error = reported_error(reports);
    return drawn;
}

bool has_unit(ClockFace& face, long long unit_start) {
    std::lock_guard<std::mutex> hold(face.lock);
    return face.slots[0].unit_start == unit_start || face.slots[1].unit_start == unit_start;
}

// Puts the frame into the slot that holds neither unit_start nor keep.
void store_unit(ClockFace& face, long long unit_start, long long keep, std::vector<std::uint8_t>& frame) {
    std::lock_guard<std::mutex> hold(face.lock);
    ClockFace::Slot& slot = face.slots[0].unit_start == keep ? face.slots[1] : face.slots[0];
    slot.unit_start = unit_start;
    slot.frame.swap(frame);
}

// Makes sure the face holds the frames of the unit now and of the next one.
void prepare_units(ClockFace& face, long long now_unit) {
    const long long units[2] = {now_unit, now_unit + face.unit_seconds};
    for (int i = 0; i < 2; ++i) {
        if (has_unit(face, units[i])) continue;
        std::vector<std::uint8_t> frame;
        std::string ignored;   // the face drew at its start; a font gone since keeps the last frame
        if (draw_unit(face, units[i], frame, ignored)) store_unit(face, units[i], units[1 - i], frame);
    }
}

}  // namespace

struct ClockPreparer {
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool faces_added = false;
    std::vector<std::weak_ptr<ClockFace>> faces;
    std::thread thread;
};

namespace {

// The faces still held by some content; the others are forgotten.
std::vector<std::shared_ptr<ClockFace>> live_faces(ClockPreparer& preparer) {
    std::vector<std::shared_ptr<ClockFace>> live;
    std::vector<std::weak_ptr<ClockFace>> kept;
    for (const std::weak_ptr<ClockFace>& held : preparer.faces) {
        if (std::shared_ptr<ClockFace> face = held.lock()) {
            live.push_back(face);
            kept.push_back(held);
        }
    }
    preparer.faces.swap(kept);
    return live;
}

void run_preparer(ClockPreparer& preparer) {
    std::unique_lock<std::mutex> hold(preparer.lock);
    while (!preparer.stopping) {
        std::vector<std::shared_ptr<ClockFace>> faces = live_faces(preparer);
        preparer.faces_added = false;
        hold.unlock();
        const SystemClock::time_point now = SystemClock::now();
        SystemClock::duration sleep = IDLE_WAKE;
        for (const std::shared_ptr<ClockFace>& face : faces) {
            const long long unit = clock_unit_at(*face, now);
            prepare_units(*face, unit);
            const SystemClock::time_point boundary{std::chrono::seconds(unit + face->unit_seconds)};
            sleep = std::min<SystemClock::duration>(sleep, boundary - now + PAST_BOUNDARY);
        }
        // No face is held while sleeping, so that a deleted clock goes at once.
        faces.clear();
        hold.lock();
        // A wait for a span (not until a point of the system clock) keeps to the steady clock.
        preparer.wake.wait_for(hold, sleep, [&] { return preparer.stopping || preparer.faces_added; });
    }
}

}  // namespace

int clock_unit_seconds(const std::string& format) {
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        ++i;
        while (i < format.size() && std::strchr("_-0^#", format[i]) != nullptr) ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        while (i < format.size() && (format[i] == 'E' || format[i] == 'O')) ++i;
        if (i < format.size() && std::strchr(SECOND_CONVERSIONS, format[i]) != nullptr) return 1;
    }
    return 60;
}

bool clock_text(const std::string& format, long long t, std::string& text) {
    const std::time_t moment = static_cast<std::time_t>(t);
    std::tm parts;
    if (localtime_r(&moment, &parts) == nullptr) return false;
    // strftime gives 0 for an empty text and for one that does not fit; no format of at most
    // MAX_CLOCK_FORMAT_BYTES gives this much (the longest conversion gives some 40 bytes), so 0
    // is an empty text.
    char buffer[64 * MAX_CLOCK_FORMAT_BYTES];
    static_assert(sizeof buffer > 40 * MAX_CLOCK_FORMAT_BYTES);
    const std::size_t length = std::strftime(buffer, sizeof buffer, format.c_str(), &parts);
    if (length > MAX_CLOCK_TEXT_BYTES) return false;
    text.assign(buffer, length);
    return true;
}

long long clock_unit_at(const ClockFace& face, SystemClock::time_point moment) {
    const long long seconds = seconds_of(moment);
    const long long unit = face.unit_seconds;
    return (seconds >= 0 ? seconds / unit : (seconds - unit + 1) / unit) * unit;
}

bool take_clock_frame(ClockFace& face, long long unit_start, std::uint8_t* out) {
    std::lock_guard<std::mutex> hold(face.lock);
    for (const ClockFace::Slot& slot : face.slots) {
        if (slot.unit_start != unit_start) continue;
        std::memcpy(out, slot.frame.data(), slot.frame.size());
        return true;
    }
    return false;
}

ClockPreparer* start_clock_preparer() {
    auto* preparer = new ClockPreparer;
    preparer->thread = std::thread([preparer] { run_preparer(*preparer); });
    return preparer;
}

void stop_clock_preparer(ClockPreparer* preparer) {
    if (preparer == nullptr) return;
    {
        std::lock_guard<std::mutex> hold(preparer->lock);
        preparer->stopping = true;
    }
    preparer->wake.notify_all();
    preparer->thread.join();
    delete preparer;
}

bool start_clock_face(ClockPreparer& preparer, const std::shared_ptr<ClockFace>& face, std::string& error) {
    const long long unit = clock_unit_at(*face, SystemClock::now());
    std::vector<std::uint8_t> frame;
    if (!draw_unit(*face, unit, frame, error)) return false;
    store_unit(*face, unit, -1, frame);
    {
        std::lock_guard<std::mutex> hold(preparer.lock);
        preparer.faces.push_back(face);
        preparer.faces_added = true;
    }
    preparer.wake.notify_all();
    return true;
}
