#include "tests/support/background_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// Makes fd the child's descriptor target, open across execv.
void become(int fd, int target) {
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// Signals stay blocked from before fork until the child has reset SIGINT and SIGPIPE, so that
// a signal sent at once after start_program finds the default action already in place.
[[noreturn]] void exec_in_child(const std::vector<std::string>& argv, const ProgramOptions& options, int in_fd,
                                int out_fd, int err_fd, const sigset_t& signal_mask) {
    become(in_fd, STDIN_FILENO);
    become(out_fd, STDOUT_FILENO);
    become(err_fd, STDERR_FILENO);
    // The child of a test must die the default way at SIGINT and SIGPIPE, whatever the test set.
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    sigprocmask(SIG_SETMASK, &signal_mask, nullptr);
    if (options.own_network && unshare(CLONE_NEWNET) != 0) {
        std::perror("unshare(CLONE_NEWNET)");
        _exit(126);
    }
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) {
        std::perror("chdir");
        _exit(126);
    }
    for (const std::string& name : options.unset) unsetenv(name.c_str());
    for (const std::string& entry : options.environment) {
        std::size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    std::perror("execv");
    _exit(127);
}

// Close-on-exec, so that one program never holds the pipes of another one started later
// (a standard input held open by a second program would never end for the first).
bool open_pipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void close_pipes(BackgroundProgram& program) {
    close_fd(program.in_fd);
    close_fd(program.out_fd);
    close_fd(program.err_fd);
}

bool input_pending(const BackgroundProgram& program) {
    return program.in_fd >= 0 && program.input_sent < program.input.size();
}

// Writes as much of the input as the pipe takes now, without waiting. Standard input ends
// once all of it is written (unless it is held open) or once the program has closed it.
void feed_input(BackgroundProgram& program) {
    if (input_pending(program)) {
        ssize_t count = write(program.in_fd, program.input.data() + program.input_sent,
                              program.input.size() - program.input_sent);
        if (count > 0) {
            program.input_sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
            program.input_sent = program.input.size();  // the program stopped reading: drop the rest
            close_fd(program.in_fd);
        }
    }
    if (!input_pending(program) && !program.hold_input_open) close_fd(program.in_fd);
}

// Reads whatever is there on one descriptor; closes it at its end.
void drain(int& fd, std::string& target) {
    char buffer[65536];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
        target.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(fd);
    }
}

// Waits up to timeout_ms for output, or for room for input, and reads or writes it.
// False when both output streams have ended and no input is left to write.
bool read_some(BackgroundProgram& program, int timeout_ms) {
    const short ready = POLLIN | POLLHUP | POLLERR;
    pollfd fds[3] = {{program.out_fd, POLLIN, 0},
                     {program.err_fd, POLLIN, 0},
                     {input_pending(program) ? program.in_fd : -1, POLLOUT, 0}};
    if (program.out_fd < 0 && program.err_fd < 0 && !input_pending(program)) return false;
    if (poll(fds, 3, timeout_ms) <= 0) return true;
    if (program.out_fd >= 0 && (fds[0].revents & ready)) drain(program.out_fd, program.out);
    if (program.err_fd >= 0 && (fds[1].revents & ready)) drain(program.err_fd, program.err);
    if (fds[2].revents & (POLLOUT | POLLHUP | POLLERR)) feed_input(program);
    return true;
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Reaps the program once it has ended, checking until the deadline. False when it still runs.
bool reap_by(pid_t pid, Clock::time_point deadline, int& status, rusage& usage) {
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (remaining_ms(deadline) == 0) return false;
        usleep(1000);
    }
    return true;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace

BackgroundProgram::BackgroundProgram(BackgroundProgram&& other) noexcept
    : pid(other.pid), out_fd(other.out_fd), err_fd(other.err_fd), out(std::move(other.out)),
      err(std::move(other.err)), in_fd(other.in_fd), input(std::move(other.input)), input_sent(other.input_sent),
      hold_input_open(other.hold_input_open) {
    other.pid = other.out_fd = other.err_fd = other.in_fd = -1;
}

BackgroundProgram::~BackgroundProgram() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close_pipes(*this);
}

BackgroundProgram start_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
    BackgroundProgram program;
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (!open_pipe(in_pipe) || !open_pipe(out_pipe) || !open_pipe(err_pipe)) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return program;
    }
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    pid_t child = fork();
    if (child == 0) exec_in_child(argv, options, in_pipe[0], out_pipe[1], err_pipe[1], previous);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    program.in_fd = in_pipe[1];
    program.out_fd = out_pipe[0];
    program.err_fd = err_pipe[0];
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close_pipes(program);
        return program;
    }
    program.pid = child;
    // A program that does not read its input must not block the test, nor kill it when it
    // ends before reading all of it.
    signal(SIGPIPE, SIG_IGN);
    fcntl(program.in_fd, F_SETFL, O_NONBLOCK);
    program.input = options.input;
    program.hold_input_open = options.hold_input_open;
    feed_input(program);
    return program;
}

bool finish_program(BackgroundProgram& program, Clock::time_point deadline, ProgramResult& result) {
    bool in_time = true;
    while (in_time && read_some(program, std::max(1, remaining_ms(deadline)))) in_time = remaining_ms(deadline) > 0;
    int status = 0;
    rusage usage{};
    // Killed before its pipes close, so that it cannot end by itself at the end of a held input.
    if (!in_time) kill(program.pid, SIGKILL);
    // A standard input held open ends here. The pipes can end before the program does;
    // it gets the rest of the time.
    close_pipes(program);
    if (in_time && !reap_by(program.pid, deadline, status, usage)) {
        in_time = false;
        kill(program.pid, SIGKILL);
    }
    if (!in_time) wait4(program.pid, &status, 0, &usage);
    program.pid = -1;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = program.out;
    result.err = program.err;
    result.max_rss_kb = usage.ru_maxrss;
    return in_time;
}

bool wait_for_count(BackgroundProgram& program, const std::string& text, int count, int timeout_ms,
                    OutputStream stream) {
    const std::string& target = stream == STANDARD_OUTPUT ? program.out : program.err;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (occurrences(target, text) < static_cast<std::size_t>(count)) {
        int left = remaining_ms(deadline);
        if (left == 0 || !read_some(program, left)) return occurrences(target, text) >= static_cast<std::size_t>(count);
    }
    return true;
}

bool wait_for_output(BackgroundProgram& program, const std::string& text, int timeout_ms, OutputStream stream) {
    return wait_for_count(program, text, 1, timeout_ms, stream);
}

ProgramResult stop_program(BackgroundProgram& program, int signal_number, int timeout_seconds) {
    ProgramResult result = {-1, "", ""};
    if (program.pid <= 0) return result;
    const pid_t pid = program.pid;
    if (signal_number != 0) kill(pid, signal_number);
    if (!finish_program(program, Clock::now() + std::chrono::seconds(timeout_seconds), result)) {
        ADD_FAILURE() << "program " << pid << " still ran after " << timeout_seconds << " s; killed";
    }
    return result;
}
