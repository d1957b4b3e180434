// Where the shared rooms' messages go: a program's streams, or a capture of the calling
// thread. A loader or the text renderer says what it read or why it failed in one place;
// panelpush prints it, and a service that loads on behalf of a client hands the same words
// back to that client.
#pragma once

#include <cstdarg>
#include <string>

enum ReportStream {
    REPORT_PROGRESS,   // progress lines, warnings, results: standard output
    REPORT_ERROR,      // failures: standard error
};

// Prints a message made from format on the stream (or into the thread's capture).
[[gnu::format(printf, 2, 3)]] void report(ReportStream stream, const char* format, ...);
[[gnu::format(printf, 2, 0)]] void report_va(ReportStream stream, const char* format, std::va_list values);

// As perror(what): "WHAT: REASON" with errno's text, as a failure.
void report_system_error(const char* what);

// What was reported on a thread while a capture was set: each stream's text, in its order.
struct ReportCapture {
    std::string progress;
    std::string errors;
};

// From now on, messages of the calling thread go into capture instead of the streams;
// nullptr sends them to the streams again. The capture must outlive its use.
void capture_reports(ReportCapture* capture);
