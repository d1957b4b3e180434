// Turns a checked request into content for the loop: the text drawn, the picture decoded by
// the loaders (through a private file with its type's ending, with every check panelpush
// makes), the clock's face started. Runs in the thread of the request, never in the loop.
#pragma once

#include <string>
#include <string_view>

#include "paneld/clock_faces.h"
#include "paneld/content.h"
#include "paneld/content_request.h"

// What preparing needs besides the request.
struct PrepareContext {
    Canvas canvas;
    ClockPreparer* clocks;
    const char* upload_folder;   // a private folder for the uploads' files while they load
};

enum PrepareResult {
    PREPARED,
    PREPARE_REFUSED,   // the content cannot be shown: error says why (400)
    PREPARE_FAILED,    // paneld could not do its part (the upload's file): error says why (500)
};

// Prepares request (a picture's bytes in body) into content; warnings gets the renderer's
// remarks on a success. description is describe_request's, with what the content holds
// added ("frames", "width").
PrepareResult prepare_content(const PrepareContext& context, const ContentRequest& request, std::string_view body,
                              PreparedContent& content, std::string& error, std::string& warnings);
