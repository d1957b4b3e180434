#include "paneld/content_request.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>

#include "libpanel/text/text_picture.h"
#include "paneld/limits.h"

namespace {

using nlohmann::json;

constexpr UploadType UPLOAD_TYPES[] = {
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
    {"image/tiff", ".tiff"},
    {"image/x-portable-anymap", ".pnm"},
    {"image/x-portable-pixmap", ".ppm"},
    {"image/x-portable-graymap", ".pgm"},
    {"image/x-portable-bitmap", ".pbm"},
    {"image/x-rgb", ".rgb"},
    {"application/octet-stream", ".bin"},
};

constexpr std::size_t SHOWN_VALUE_BYTES = 64;

// Which kinds of content a field goes with.
constexpr unsigned FOR_TEXT = 1u << REQUEST_TEXT;
constexpr unsigned FOR_CLOCK = 1u << REQUEST_CLOCK;
constexpr unsigned FOR_PICTURE = 1u << REQUEST_PICTURE;
constexpr unsigned FOR_ALL = FOR_TEXT | FOR_CLOCK | FOR_PICTURE;

enum FieldType {
    FIELD_TEXT,      // a JSON string
    FIELD_FLAG,      // true or false
    FIELD_SECONDS,   // a number of seconds, fractions allowed
    FIELD_WHOLE,     // a whole number
};

struct FieldRule {
    const char* name;
    FieldType type;
    unsigned kinds;
    bool notifications_only;
    const char* unit;   // the unit of a number's range
    long low;           // a number's range
    long high;
};

constexpr FieldRule FIELD_RULES[] = {
    {"text", FIELD_TEXT, FOR_TEXT, false, nullptr, 0, 0},
    {"clock", FIELD_FLAG, FOR_CLOCK, false, nullptr, 0, 0},
    {"format", FIELD_TEXT, FOR_CLOCK, false, nullptr, 0, 0},
    {"font", FIELD_TEXT, FOR_TEXT | FOR_CLOCK, false, nullptr, 0, 0},
    {"colour", FIELD_TEXT, FOR_TEXT | FOR_CLOCK, false, nullptr, 0, 0},
    {"scroll", FIELD_FLAG, FOR_TEXT | FOR_PICTURE, false, nullptr, 0, 0},
    {"pace", FIELD_WHOLE, FOR_TEXT | FOR_PICTURE, false, "milliseconds", 0, MAX_PACE_MS},
    {"repeat", FIELD_WHOLE, FOR_TEXT | FOR_PICTURE, false, "times", 1, MAX_REPEAT},
    {"cover", FIELD_FLAG, FOR_PICTURE, false, nullptr, 0, 0},
    {"dither", FIELD_FLAG, FOR_PICTURE, false, nullptr, 0, 0},
    {"duration", FIELD_SECONDS, FOR_ALL, false, "seconds", 0, MAX_DURATION_SECONDS},
    {"hold", FIELD_FLAG, FOR_ALL, true, nullptr, 0, 0},
};

constexpr const char* KIND_NAMES[] = {"text", "clock", "picture"};

constexpr struct {
    const char* name;
    PixelCode code;
} COLOURS[] = {{"red", PIXEL_RED}, {"green", PIXEL_GREEN}, {"yellow", PIXEL_RED_GREEN}};

const FieldRule* rule_of(const std::string& name) {
    for (const FieldRule& rule : FIELD_RULES) {
        if (name == rule.name) return &rule;
    }
    return nullptr;
}

std::string bad_value(const json& value, const char* field, const std::string& what) {
    return "Bad value `" + shown_value(value) + "' for field `" + field + "' (" + what + ").";
}

std::string range_text(const FieldRule& rule) {
    return std::string(rule.unit) + " from " + std::to_string(rule.low) + " to " + std::to_string(rule.high);
}

// A query's text as a number: decimal digits, with a fraction where fractions are allowed.
bool number_from_text(const std::string& text, bool fraction_allowed, double& number) {
    std::size_t digits = 0, point = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') ++digits;
        else if (c == '.' && fraction_allowed && point == 0) ++point;
        else return false;
    }
    if (digits == 0 || text.size() > 32) return false;
    number = std::strtod(text.c_str(), nullptr);
    return true;
}

// One field's value in its type: the JSON value, or the query's text turned into it. "" or
// the refusal.
std::string typed_value(const FieldRule& rule, const json& given, FieldSource source, json& value) {
    const bool from_query = source == FIELDS_FROM_QUERY && given.is_string();
    const std::string text = from_query ? given.get<std::string>() : "";
    switch (rule.type) {
    case FIELD_TEXT:
        if (!given.is_string()) return bad_value(given, rule.name, "a text");
        value = given;
        return "";
    case FIELD_FLAG:
        if (from_query && (text == "true" || text == "1")) value = true;
        else if (from_query && (text == "false" || text == "0")) value = false;
        else if (given.is_boolean()) value = given;
        else return bad_value(given, rule.name, "true or false");
        return "";
    case FIELD_SECONDS:
    case FIELD_WHOLE: {
        const bool whole = rule.type == FIELD_WHOLE;
        double number = 0;
        if (from_query) {
            if (!number_from_text(text, !whole, number)) return bad_value(given, rule.name, range_text(rule));
        } else if (given.is_number() && (!whole || given.is_number_integer())) {
            number = given.get<double>();
        } else {
            return bad_value(given, rule.name, range_text(rule));
        }
        if (!std::isfinite(number) || number < static_cast<double>(rule.low) || number > static_cast<double>(rule.high)) {
            return bad_value(given, rule.name, range_text(rule));
        }
        value = number;
        return "";
    }
    }
    return "";
}

std::string kind_from_fields(const json& fields, const UploadType* upload, RequestKind& kind) {
    if (upload != nullptr) {
        kind = REQUEST_PICTURE;
        return "";
    }
    const bool text = fields.contains("text");
    const bool clock = fields.contains("clock");
    if (text && clock) return "Fields `text' and `clock' cannot be used together.";
    if (!text && !clock) return "The body needs the field `text' or `clock'.";
    kind = text ? REQUEST_TEXT : REQUEST_CLOCK;
    return "";
}

std::string read_text_field(const std::string& name, const json& value, ContentRequest& request) {
    const std::string text = value.get<std::string>();
    if (name == "text") {
        if (text.size() > MAX_TEXT_FIELD_BYTES) {
            return "The field `text' is longer than " + std::to_string(MAX_TEXT_FIELD_BYTES) + " bytes.";
        }
        request.text = text;
    } else if (name == "format") {
        if (text.empty() || text.size() > MAX_CLOCK_FORMAT_BYTES) {
            return bad_value(value, "format", "strftime's conversions, 1 to " + std::to_string(MAX_CLOCK_FORMAT_BYTES) + " bytes");
        }
        request.format = text;
    } else if (name == "font") {
        if (text.empty() || !font_option_is_valid(text.c_str())) {
            return bad_value(value, "font", "a font file, or a fontconfig name, pixelsize from 1 to 32");
        }
        request.font = text;
    } else if (name == "colour") {
        for (const auto& colour : COLOURS) {
            if (strcasecmp(text.c_str(), colour.name) == 0) {
                request.colour = colour.code;
                return "";
            }
        }
        return bad_value(value, "colour", "red, green or yellow");
    }
    return "";
}

std::string read_field(const std::string& name, const json& value, ContentRequest& request) {
    if (value.is_string()) return read_text_field(name, value, request);
    if (name == "clock") {
        if (!value.get<bool>()) return bad_value(value, "clock", "true");
    } else if (name == "scroll") {
        request.scroll = value.get<bool>();
    } else if (name == "cover") {
        request.cover = value.get<bool>();
    } else if (name == "dither") {
        request.dither = value.get<bool>();
    } else if (name == "hold") {
        request.show.hold = value.get<bool>();
    } else if (name == "duration") {
        request.show.duration_ms = std::lround(value.get<double>() * 1000);
    } else if (name == "repeat") {
        request.show.repeat = std::lround(value.get<double>());
    } else if (name == "pace") {
        request.show.pace_ms = std::lround(value.get<double>());
    }
    return "";
}

void set_defaults(RequestKind kind, const UploadType* upload, ContentRequest& request) {
    request = ContentRequest{};
    request.kind = kind;
    request.colour = PIXEL_RED;
    request.upload = upload;
    request.show = {DEFAULT_DURATION_MS, DEFAULT_REPEAT, DEFAULT_PACE_MS, false};
    if (kind == REQUEST_CLOCK) {
        request.format = DEFAULT_CLOCK_FORMAT;
        request.font = DEFAULT_CLOCK_FONT;
    }
}

const char* colour_name(PixelCode code) {
    for (const auto& colour : COLOURS) {
        if (colour.code == code) return colour.name;
    }
    return "red";
}

// Seconds as a whole number where they are whole.
json seconds_value(long milliseconds) {
    if (milliseconds % 1000 == 0) return milliseconds / 1000;
    return static_cast<double>(milliseconds) / 1000.0;
}

}  // namespace

const UploadType* upload_type_of(std::string_view content_type) {
    const std::size_t end = content_type.find(';');
    std::string_view type = content_type.substr(0, end);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    for (const UploadType& upload : UPLOAD_TYPES) {
        const std::string_view name = upload.content_type;
        if (type.size() == name.size() && strncasecmp(type.data(), name.data(), name.size()) == 0) return &upload;
    }
    return nullptr;
}

bool is_json_type(std::string_view content_type) {
    const std::string_view type = content_type.substr(0, content_type.find(';'));
    constexpr std::string_view JSON_TYPE = "application/json";
    return type.empty() || (type.size() == JSON_TYPE.size() && strncasecmp(type.data(), JSON_TYPE.data(), JSON_TYPE.size()) == 0);
}

std::string accepted_types() {
    std::string list = "application/json";
    for (const UploadType& upload : UPLOAD_TYPES) list += std::string(", ") + upload.content_type;
    return list;
}

std::string check_app_name(std::string_view name) {
    bool valid = !name.empty() && name.size() <= MAX_APP_NAME_BYTES;
    for (char c : name) {
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '_' || c == '-');
    }
    if (valid) return "";
    return "Bad app name `" + shown_value(std::string(name)) + "' (1 to " + std::to_string(MAX_APP_NAME_BYTES) +
           " letters, digits, `.', `_' or `-').";
}

std::string shown_value(const json& value) {
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (text.size() > SHOWN_VALUE_BYTES) text = text.substr(0, SHOWN_VALUE_BYTES) + "...";
    return text;
}

std::string read_content_request(const json& fields, FieldSource source, RequestTarget target,
                                 const UploadType* upload, ContentRequest& request) {
    if (!fields.is_object()) return "The body is not a JSON object.";
    RequestKind kind = REQUEST_TEXT;
    std::string problem = kind_from_fields(fields, upload, kind);
    if (!problem.empty()) return problem;
    set_defaults(kind, upload, request);
    for (const auto& [name, given] : fields.items()) {
        const FieldRule* rule = rule_of(name);
        if (rule == nullptr) return "Unknown field `" + shown_value(name) + "'.";
        if ((rule->kinds & (1u << kind)) == 0) {
            return "The field `" + name + "' does not go with a " + KIND_NAMES[kind] + ".";
        }
        if (rule->notifications_only && target != FOR_NOTIFICATION) {
            return "The field `" + name + "' goes with notifications only.";
        }
        json value;
        problem = typed_value(*rule, given, source, value);
        if (problem.empty()) problem = read_field(name, value, request);
        if (!problem.empty()) return problem;
    }
    return "";
}

json describe_request(const ContentRequest& request) {
    json description = {{"kind", KIND_NAMES[request.kind]}};
    switch (request.kind) {
    case REQUEST_TEXT: description["text"] = request.text; break;
    case REQUEST_CLOCK: description["format"] = request.format; break;
    case REQUEST_PICTURE: description["type"] = request.upload->content_type; break;
    }
    if (request.kind != REQUEST_PICTURE) {
        description["font"] = request.font.empty() ? DEFAULT_FONT : request.font;
        description["colour"] = colour_name(request.colour);
    }
    if (request.kind == REQUEST_PICTURE) {
        description["cover"] = request.cover;
        description["dither"] = request.dither;
    }
    if (request.kind != REQUEST_CLOCK) {
        description["scroll"] = request.scroll;
        if (request.scroll) {
            description["pace"] = request.show.pace_ms;
            description["repeat"] = request.show.repeat;
        }
    }
    description["duration"] = seconds_value(request.show.duration_ms);
    if (request.show.hold) description["hold"] = true;
    return description;
}

std::string read_wait_request(const json& parameters, WaitRequest& wait) {
    wait = {false, DEFAULT_WAIT_SECONDS};
    if (parameters.contains("wait")) {
        const json& value = parameters["wait"];
        if (!value.is_string() || value.get<std::string>() != "shown") {
            return "Bad value `" + shown_value(value) + "' for parameter `wait' (shown).";
        }
        wait.until_shown = true;
    }
    if (parameters.contains("timeout")) {
        const json& value = parameters["timeout"];
        double seconds = 0;
        if (!value.is_string() || !number_from_text(value.get<std::string>(), false, seconds) || seconds < 1 ||
            seconds > MAX_WAIT_SECONDS) {
            return "Bad value `" + shown_value(value) + "' for parameter `timeout' (seconds from 1 to " +
                   std::to_string(MAX_WAIT_SECONDS) + ").";
        }
        wait.timeout_seconds = static_cast<long>(seconds);
    }
    return "";
}
