// What a request asks paneld to show, read from its fields and checked before anything is
// drawn: a text, a clock or a picture, and how long and how it stays. The fields come as a
// JSON object: a JSON body, or the query of a picture's upload with its values as texts.
// Every refusal is one line in the words panelpush uses for the same fault.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "libpanel/image/image.h"
#include "paneld/content.h"

enum RequestKind { REQUEST_TEXT, REQUEST_CLOCK, REQUEST_PICTURE };

// Where the content goes: the notification queue, or the loop of apps.
enum RequestTarget { FOR_NOTIFICATION, FOR_APP };

// What the fields may come as: JSON values, or texts of a query.
enum FieldSource { FIELDS_FROM_JSON, FIELDS_FROM_QUERY };

// An upload's Content-Type and the ending under which the loaders read it.
struct UploadType {
    const char* content_type;
    const char* ending;
};

struct ContentRequest {
    RequestKind kind;
    std::string text;            // REQUEST_TEXT
    std::string format;          // REQUEST_CLOCK: strftime's conversions, local time
    std::string font;            // REQUEST_TEXT, REQUEST_CLOCK; "" for the default
    PixelCode colour;            // REQUEST_TEXT, REQUEST_CLOCK
    bool scroll;                 // REQUEST_TEXT, REQUEST_PICTURE
    bool cover;                  // REQUEST_PICTURE: -z
    bool dither;                 // REQUEST_PICTURE: -d
    const UploadType* upload;    // REQUEST_PICTURE
    ShowSettings show;
};

// The clock's format without one, and its font: the largest size at which "23:59" fits a board.
constexpr const char* DEFAULT_CLOCK_FORMAT = "%H:%M";
constexpr const char* DEFAULT_CLOCK_FONT = "DejaVu Sans:bold:pixelsize=22";

// The upload type of a Content-Type (its parameters and letter case do not count), or nullptr.
const UploadType* upload_type_of(std::string_view content_type);

// True when the Content-Type says JSON (application/json, or none at all).
bool is_json_type(std::string_view content_type);

// The Content-Types paneld takes, for the refusal of another.
std::string accepted_types();

// Reads the fields of a text or a clock (a JSON body) or of a picture (upload given) into
// request. "" when they are all right; else the refusal.
std::string read_content_request(const nlohmann::json& fields, FieldSource source, RequestTarget target,
                                 const UploadType* upload, ContentRequest& request);

// The request as it is listed and kept: "kind" and every field in force.
nlohmann::json describe_request(const ContentRequest& request);

// The query parameters that belong to the request, not to the content: ?wait=shown and
// ?timeout=SECONDS. "" or the refusal.
struct WaitRequest {
    bool until_shown;
    long timeout_seconds;
};
std::string read_wait_request(const nlohmann::json& parameters, WaitRequest& wait);

// "" when name may name an app: 1 to MAX_APP_NAME_BYTES letters, digits, '.', '_' and '-';
// else the refusal.
std::string check_app_name(std::string_view name);

// A bad value as a message shows it: a text as it is, anything else in JSON, cut to a length.
std::string shown_value(const nlohmann::json& value);
