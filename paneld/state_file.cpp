#include "paneld/state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "paneld/base64.h"
#include "paneld/content_request.h"
#include "paneld/limits.h"

namespace {

using nlohmann::json;

constexpr int STATE_VERSION = 1;
// A state file is at most this long: every app at its largest, in base64, with room for the rest.
constexpr std::size_t MAX_STATE_BYTES = MAX_APPS * (MAX_CONTENT_BYTES / 3 * 4 + 64 * 1024);
// The description's entries that tell what a content holds, not what was asked for.
constexpr const char* DESCRIPTION_ONLY[] = {"kind", "type", "frames", "width"};

json content_record(const PreparedContent& content) {
    std::string bits;
    switch (content.kind) {
    case CONTENT_FRAMES:
        append_base64(bits, content.frames.data(), content.frames.size());
        return {{"frames", content.delays_ms}, {"plays", content.plays}, {"bits", bits}};
    case CONTENT_SCROLL:
        append_base64(bits, content.picture.data(), content.picture.size());
        return {{"width", content.picture_width}, {"height", content.picture_height}, {"bits", bits}};
    case CONTENT_CLOCK: break;
    }
    return json::object();
}

// What the description asked for, as fields a client would send.
bool request_of(const json& description, ContentRequest& request, std::string& reason) {
    if (!description.is_object() || !description.contains("kind") || !description["kind"].is_string()) {
        reason = "an app without its kind";
        return false;
    }
    const std::string kind = description["kind"].get<std::string>();
    json fields = description;
    for (const char* entry : DESCRIPTION_ONLY) fields.erase(entry);
    const UploadType* upload = nullptr;
    if (kind == "clock") {
        fields["clock"] = true;
    } else if (kind == "picture") {
        upload = description.contains("type") && description["type"].is_string()
                     ? upload_type_of(description["type"].get<std::string>())
                     : nullptr;
        if (upload == nullptr) reason = "a picture of no type paneld takes";
    } else if (kind != "text") {
        reason = "an app of the kind `" + shown_value(description["kind"]) + "'";
    }
    if (!reason.empty()) return false;
    reason = read_content_request(fields, FIELDS_FROM_JSON, FOR_APP, upload, request);
    return reason.empty();
}

bool whole_in(const json& value, long low, long high) {
    return value.is_number_integer() && value.get<long long>() >= low && value.get<long long>() <= high;
}

bool read_bits(const json& record, std::vector<std::uint8_t>& bits, std::size_t expected, std::string& reason) {
    if (!record.contains("bits") || !record["bits"].is_string() || !decode_base64(record["bits"].get<std::string>(), bits) ||
        bits.size() != expected) {
        reason = "an app whose pixels are damaged";
        return false;
    }
    return true;
}

bool read_frames(const json& record, PreparedContent& content, std::string& reason) {
    const json& frames = record.contains("frames") ? record["frames"] : json();
    if (!frames.is_array() || frames.empty() || frames.size() > MAX_FRAMES_PER_UPLOAD ||
        !record.contains("plays") || !whole_in(record["plays"], 0, 1L << 30)) {
        reason = "an app whose frames are damaged";
        return false;
    }
    for (const json& delay : frames) {
        if (!whole_in(delay, 0, MAX_PACE_MS)) {
            reason = "an app whose frames are damaged";
            return false;
        }
        content.delays_ms.push_back(delay.get<long>());
    }
    content.kind = CONTENT_FRAMES;
    content.plays = record["plays"].get<long>();
    return read_bits(record, content.frames, frames.size() * wall_bytes(content.canvas), reason);
}

bool read_scroll(const json& record, PreparedContent& content, std::string& reason) {
    if (!record.contains("width") || !whole_in(record["width"], PIXELS_PER_BYTE, 1L << 30) ||
        record["width"].get<long>() % PIXELS_PER_BYTE != 0 || !record.contains("height") ||
        !whole_in(record["height"], 0, wall_height(content.canvas))) {
        reason = "an app whose picture is damaged";
        return false;
    }
    content.kind = CONTENT_SCROLL;
    content.picture_width = record["width"].get<std::int32_t>();
    content.picture_height = record["height"].get<std::int32_t>();
    const std::size_t bytes = static_cast<std::size_t>(content.picture_width / PIXELS_PER_BYTE) *
                              static_cast<std::size_t>(content.picture_height);
    if (bytes > MAX_CONTENT_BYTES) {
        reason = "an app whose picture is larger than paneld keeps";
        return false;
    }
    return read_bits(record, content.picture, bytes, reason);
}

bool read_app(const json& entry, const PrepareContext& context, AppEntry& app, std::string& reason) {
    if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string() || !entry.contains("description")) {
        reason = "an app without its name or description";
        return false;
    }
    app.name = entry["name"].get<std::string>();
    reason = check_app_name(app.name);
    ContentRequest request;
    if (!reason.empty() || !request_of(entry["description"], request, reason)) return false;
    auto content = std::make_shared<PreparedContent>();
    if (request.kind == REQUEST_CLOCK) {
        std::string warnings;
        if (prepare_content(context, request, "", *content, reason, warnings) != PREPARED) return false;
    } else {
        content->show = request.show;
        content->canvas = context.canvas;
        const json& record = entry.contains("content") ? entry["content"] : json();
        const bool scroll = record.is_object() && record.contains("width");
        if (!record.is_object() || !(scroll ? read_scroll(record, *content, reason) : read_frames(record, *content, reason))) {
            if (reason.empty()) reason = "an app without its content";
            return false;
        }
    }
    content->description = entry["description"];
    app.content = std::move(content);
    return true;
}

bool write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// The folder that holds path, for flushing the rename.
std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes text beside path, flushes it, renames it over path and flushes the folder. "" or
// the call that failed, with errno set.
const char* replace_file(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "open";
    if (!write_all(fd, text) || fsync(fd) != 0) {
        const int reason = errno;
        close(fd);
        unlink(temporary.c_str());
        errno = reason;
        return "write";
    }
    if (close(fd) != 0) return "close";
    if (rename(temporary.c_str(), path.c_str()) != 0) return "rename";
    const int folder = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return "";
}

enum FileRead { FILE_READ, FILE_ABSENT, FILE_UNREADABLE, FILE_TOO_LARGE };

// The whole file, at most MAX_STATE_BYTES; errno says why it could not be read.
FileRead read_whole_file(const char* path, std::string& text) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FILE_ABSENT : FILE_UNREADABLE;
    char block[65536];
    FileRead result = FILE_READ;
    for (;;) {
        const ssize_t count = read(fd, block, sizeof block);
        if (count < 0 && errno == EINTR) continue;
        if (count == 0) break;
        if (count < 0) {
            result = FILE_UNREADABLE;
            break;
        }
        if (text.size() + static_cast<std::size_t>(count) > MAX_STATE_BYTES) {
            result = FILE_TOO_LARGE;
            break;
        }
        text.append(block, static_cast<std::size_t>(count));
    }
    const int reason = errno;
    close(fd);
    errno = reason;
    return result;
}

}  // namespace

std::string state_text(const AppList& apps) {
    json entries = json::array();
    for (const AppEntry& app : apps) {
        entries.push_back({{"name", app.name}, {"description", app.content->description},
                           {"content", content_record(*app.content)}});
    }
    return json{{"paneld_state", STATE_VERSION}, {"apps", entries}}.dump() + "\n";
}

bool parse_state(const std::string& text, const PrepareContext& context, std::vector<AppEntry>& apps,
                 std::string& reason) {
    apps.clear();
    const json state = json::parse(text, nullptr, false);
    if (state.is_discarded()) {
        reason = "not JSON";
        return false;
    }
    if (!state.is_object() || !state.contains("paneld_state") || state["paneld_state"] != STATE_VERSION ||
        !state.contains("apps") || !state["apps"].is_array()) {
        reason = "not a state of this paneld";
        return false;
    }
    if (state["apps"].size() > MAX_APPS) {
        reason = "more than " + std::to_string(MAX_APPS) + " apps";
        return false;
    }
    for (const json& entry : state["apps"]) {
        AppEntry app;
        if (!read_app(entry, context, app, reason)) return false;
        for (const AppEntry& earlier : apps) {
            if (earlier.name == app.name) {
                reason = "two apps named " + app.name;
                return false;
            }
        }
        apps.push_back(std::move(app));
    }
    return true;
}

bool load_state(const char* path, const PrepareContext& context, std::vector<AppEntry>& apps) {
    apps.clear();
    std::string text;
    std::string reason;
    switch (read_whole_file(path, text)) {
    case FILE_ABSENT: return true;
    case FILE_UNREADABLE:
        std::fprintf(stderr, "paneld: can't read the state file %s: %s\n", path, std::strerror(errno));
        return false;
    case FILE_TOO_LARGE: reason = "larger than any state paneld writes"; break;
    case FILE_READ:
        if (parse_state(text, context, apps, reason)) return true;
        break;
    }
    apps.clear();
    const std::string kept = std::string(path) + ".bad";
    if (rename(path, kept.c_str()) == 0) {
        std::fprintf(stderr, "paneld: the state file %s is damaged (%s): kept as %s; starting with no apps\n", path,
                     reason.c_str(), kept.c_str());
    } else {
        std::fprintf(stderr, "paneld: the state file %s is damaged (%s) and cannot be kept as %s (%s); starting with no apps\n",
                     path, reason.c_str(), kept.c_str(), std::strerror(errno));
    }
    return true;
}

struct StateWriter {
    std::string path;
    LoopHandover* handover;
    std::thread thread;
};

namespace {

void run_writer(StateWriter& writer) {
    long seen = 0;
    std::string failed;   // the last failure reported, said once until a write succeeds
    std::shared_ptr<const AppList> apps;
    long generation = 0;
    while (await_apps(*writer.handover, seen, apps, generation)) {
        const std::string text = state_text(*apps);
        apps.reset();
        const std::string call = replace_file(writer.path, text);
        if (!call.empty()) {
            const std::string problem = call + ": " + std::strerror(errno);
            if (problem != failed) {
                std::fprintf(stderr, "paneld: can't write the state file %s (%s)\n", writer.path.c_str(), problem.c_str());
            }
            failed = problem;
        } else {
            failed.clear();
        }
        post_saved(*writer.handover, generation);
        seen = generation;
    }
}

}  // namespace

StateWriter* start_state_writer(const char* path, LoopHandover& handover) {
    auto* writer = new StateWriter{path, &handover, {}};
    writer->thread = std::thread([writer] { run_writer(*writer); });
    return writer;
}

void stop_state_writer(StateWriter* writer) {
    if (writer == nullptr) return;
    writer->thread.join();
    delete writer;
}
