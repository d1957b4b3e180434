// The exit statuses of a panelpush run.
#pragma once

constexpr int STATUS_OK = 0;
constexpr int STATUS_FAILURE = 1;
constexpr int STATUS_NO_IMAGE = -1;   // the input image did not load; a shell sees 255
