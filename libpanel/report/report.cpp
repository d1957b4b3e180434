#include "libpanel/report/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

thread_local ReportCapture* thread_capture = nullptr;

// The capture's text grows by at most this much a message, and a capture holds at most
// CAPTURE_LIMIT_BYTES of each stream: a message is a line.
constexpr int MESSAGE_LIMIT_BYTES = 1024;
constexpr std::size_t CAPTURE_LIMIT_BYTES = 16 * 1024;

void append_captured(std::string& text, const char* format, std::va_list values) {
    char message[MESSAGE_LIMIT_BYTES];
    const int length = std::vsnprintf(message, sizeof message, format, values);
    if (length <= 0) return;
    const std::size_t written = static_cast<std::size_t>(length) < sizeof message ? static_cast<std::size_t>(length)
                                                                                  : sizeof message - 1;
    if (text.size() + written <= CAPTURE_LIMIT_BYTES) text.append(message, written);
}

}  // namespace

void report_va(ReportStream stream, const char* format, std::va_list values) {
    if (thread_capture != nullptr) {
        append_captured(stream == REPORT_ERROR ? thread_capture->errors : thread_capture->progress, format, values);
        return;
    }
    std::vfprintf(stream == REPORT_ERROR ? stderr : stdout, format, values);
}

void report(ReportStream stream, const char* format, ...) {
    std::va_list values;
    va_start(values, format);
    report_va(stream, format, values);
    va_end(values);
}

void report_system_error(const char* what) {
    const int reason = errno;
    report(REPORT_ERROR, "%s: %s\n", what, std::strerror(reason));
    errno = reason;
}

void capture_reports(ReportCapture* capture) { thread_capture = capture; }
