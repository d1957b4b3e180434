// Preloaded into panelpush by the file mode tests: raises SIGINT (or the signal whose number
// INTERRUPT_AT_CLOSE_SIGNAL holds) when a stream open for writing is closed, the moment a
// frame file has been opened but its bytes are not yet written out, which no outside signal
// can hit reliably.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

extern "C" int fclose(std::FILE* stream) {
    using Close = int (*)(std::FILE*);
    static const Close next_fclose = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "fclose"));
    const int fd = fileno(stream);
    const int flags = fd > STDERR_FILENO ? fcntl(fd, F_GETFL) : -1;
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY) {
        const char* chosen = std::getenv("INTERRUPT_AT_CLOSE_SIGNAL");
        std::raise(chosen != nullptr ? std::atoi(chosen) : SIGINT);
    }
    return next_fclose(stream);
}
