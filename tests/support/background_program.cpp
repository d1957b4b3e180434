#include "tests/support/background_program.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void exec_in_child(const std::vector<std::string>& argv, const ProgramOptions& options, int in_fd,
                                int out_fd, int err_fd) {
    dup2(in_fd, STDIN_FILENO);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    // The child of a test must die the default way at SIGINT and SIGPIPE, whatever the test set.
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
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

// Reads whatever is there on one descriptor; closes it at its end.
void drain(int& fd, std::string& target) {
    char buffer[65536];
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
        target.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fd);
        fd = -1;
    }
}

// Waits up to timeout_ms for output and reads it. False when both streams have ended.
bool read_some(BackgroundProgram& program, int timeout_ms) {
    pollfd fds[2] = {{program.out_fd, POLLIN, 0}, {program.err_fd, POLLIN, 0}};
    if (program.out_fd < 0 && program.err_fd < 0) return false;
    if (poll(fds, 2, timeout_ms) <= 0) return true;
    if (program.out_fd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) drain(program.out_fd, program.out);
    if (program.err_fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) drain(program.err_fd, program.err);
    return true;
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

void close_pipes(BackgroundProgram& program) {
    if (program.out_fd >= 0) close(program.out_fd);
    if (program.err_fd >= 0) close(program.err_fd);
    program.out_fd = program.err_fd = -1;
}

}  // namespace

BackgroundProgram::BackgroundProgram(BackgroundProgram&& other) noexcept
    : pid(other.pid), out_fd(other.out_fd), err_fd(other.err_fd), out(std::move(other.out)),
      err(std::move(other.err)) {
    other.pid = other.out_fd = other.err_fd = -1;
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
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return program;
    }
    pid_t child = fork();
    if (child == 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_in_child(argv, options, in_pipe[0], out_pipe[1], err_pipe[1]);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // The input is small; a program that does not read it must not block the test.
    signal(SIGPIPE, SIG_IGN);
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    ssize_t ignored = write(in_pipe[1], options.input.data(), options.input.size());
    (void)ignored;
    close(in_pipe[1]);
    if (child < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        close(out_pipe[0]);
        close(err_pipe[0]);
        return program;
    }
    program.pid = child;
    program.out_fd = out_pipe[0];
    program.err_fd = err_pipe[0];
    return program;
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
    if (signal_number != 0) kill(program.pid, signal_number);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
    bool killed = false;
    while (read_some(program, std::max(1, remaining_ms(deadline)))) {
        if (remaining_ms(deadline) == 0) {
            kill(program.pid, SIGKILL);
            killed = true;
            break;
        }
    }
    int status = 0;
    if (!killed) {
        // The pipes can end before the program does; give it the rest of the time.
        while (waitpid(program.pid, &status, WNOHANG) == 0) {
            if (remaining_ms(deadline) == 0) {
                kill(program.pid, SIGKILL);
                killed = true;
                break;
            }
            usleep(1000);
        }
    }
    if (killed) {
        waitpid(program.pid, &status, 0);
        ADD_FAILURE() << "program " << program.pid << " still ran after " << timeout_seconds << " s; killed";
    }
    program.pid = -1;
    close_pipes(program);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = program.out;
    result.err = program.err;
    return result;
}
