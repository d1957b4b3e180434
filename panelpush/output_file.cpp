#include "panelpush/output_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "libpanel/files/opened_files.h"
#include "panelpush/interrupts.h"
#include "panelpush/run_status.h"

namespace {

// True when name itself is a regular file or nothing yet: opening it for writing then
// makes or truncates a regular file of ours. A link, a device or a pipe is not ours.
bool may_become_own_file(const char* name) {
    struct stat status;
    if (lstat(name, &status) == 0) return S_ISREG(status.st_mode);
    return errno == ENOENT;
}

// The end of every output: removed after a failure when it is ours; the run's status.
int finish_output(const OutputFile& output, bool failed) {
    if (failed && output.removable) std::remove(output.name);
    set_removable_output(output.name, false);
    return failed ? STATUS_FAILURE : STATUS_OK;
}

}  // namespace

bool open_output(const char* name, const char* converting, bool text, OutputFile& output) {
    std::printf("Converting to %s ...\n", converting);
    // Every run that writes a file removes it when interrupted, with or without -s and -a.
    catch_interrupts(on_early_interrupt);
    // Set before the open, which may make the file, and may block on a FIFO.
    set_removable_output(name, may_become_own_file(name));
    std::FILE* stream = std::fopen(name, text ? "w" : "wb");
    if (stream == nullptr) {
        set_removable_output(name, false);
        std::perror("open(outfile)");
        return false;
    }
    output = {name, stream, names_open_regular_file(name, stream)};
    set_removable_output(name, output.removable);
    return true;
}

int close_output(const OutputFile& output) {
    bool failed = std::ferror(output.stream) != 0;
    if (std::fclose(output.stream) != 0) failed = true;
    if (failed) std::perror("write(outfile)");
    return finish_output(output, failed);
}

int abandon_output(const OutputFile& output) {
    std::fclose(output.stream);
    return finish_output(output, true);
}
