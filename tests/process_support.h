// The varnelo binary started in the background, for tests that act on a run
// while it goes on: signals sent to it, its entry in /proc, pipes that stall.
// Waits are bounded only to catch a run that hangs, never to measure speed.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/command_support.h"

// Long enough for any run of these tests on a loaded machine; a run still
// going after it has hung.
constexpr std::chrono::seconds HANG_LIMIT{90};

// Checks `condition` every few milliseconds until it holds; false when it
// still does not after `limit`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = HANG_LIMIT) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A file of /proc, whole; empty when it cannot be read (its process or
// thread may end while it is read).
inline std::string read_proc_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            if (got < 0) text.clear();
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

struct StartOptions {
    int stdin_fd = -1;                     // -1: /dev/null
    int stdout_fd = -1;                    // -1: a file, read by finish()
    std::vector<std::string> unset;        // variables removed from the environment
    std::vector<std::string> environment;  // "NAME=value" added
    // Signals already pending when the program starts (held back and raised
    // in the child before its exec), as a signal that comes at once would be.
    std::vector<int> pending;
};

// In a child just forked: `signals` blocked and raised, so that they are
// pending across the exec until the program unblocks them.
inline void hold_pending(const std::vector<int>& signals) {
    sigset_t held;
    sigemptyset(&held);
    for (int sig : signals) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    for (int sig : signals) raise(sig);
}

class BackgroundRun {
public:
    explicit BackgroundRun(const std::vector<std::string>& args, const StartOptions& options = {}) {
        out_path_ = io_.file("stdout");
        err_path_ = io_.file("stderr");
        std::vector<std::string> command = varnelo_command(args);
        std::vector<char*> argv = exec_arguments(command);
        pid_ = fork();
        if (pid_ != 0) return;
        const int in = options.stdin_fd >= 0 ? options.stdin_fd : ::open("/dev/null", O_RDONLY);
        const int out =
            options.stdout_fd >= 0 ? options.stdout_fd : ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int sig : {SIGINT, SIGTERM, SIGPIPE}) ::signal(sig, SIG_DFL);
        for (const std::string& name : options.unset) unsetenv(name.c_str());
        hold_pending(options.pending);
        exec_in_child(argv, in, out, err, options.environment);
    }
    ~BackgroundRun() {
        if (!running()) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !ended_; }
    // /proc/PID/FILE, read whole; empty once the run has ended.
    std::string proc(const std::string& file) const {
        return running() ? read_proc_file("/proc/" + std::to_string(pid_) + "/" + file) : std::string();
    }
    // Sends `sig` to the run, as a shell's kill does.
    void send(int sig) const { kill(pid_, sig); }
    // Waits for the end of the run; a run still going after HANG_LIMIT has hung: it is
    // killed and the status is -1.
    CommandRun finish() {
        CommandRun run;
        if (pid_ > 0 && !ended_) {
            int status = 0;
            struct rusage usage {};
            const bool ended = eventually([&] { return wait4(pid_, &status, WNOHANG, &usage) == pid_; });
            peak_kb_ = ended ? usage.ru_maxrss : -1;
            if (!ended) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
            ended_ = true;
            status_ = !ended ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        run.status = status_;
        run.out = read_bytes(out_path_);
        run.err = read_bytes(err_path_);
        return run;
    }

    // The most memory the run held (resident, in KiB), once finished; -1 before.
    long peak_kb() const { return peak_kb_; }
    // The memory it holds now (resident, in KiB); 0 once it has ended.
    long resident_kb() const {
        const std::string status = proc("status");
        const std::size_t at = status.find("VmRSS:");
        return at == std::string::npos ? 0 : std::stol(status.substr(at + 6));
    }

private:
    ScratchDir io_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
    long peak_kb_ = -1;
};

// The entries of a directory of /proc; those it had while it was read, as
// far as it could be read (its process may end meanwhile).
inline std::vector<std::string> proc_entries(const std::string& dir) {
    std::vector<std::string> paths;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        paths.push_back(it->path().string());
    return paths;
}

// The system calls the run's threads wait in now (numbers of
// <sys/syscall.h>); a thread that is not in one counts nothing.
inline std::vector<long> waiting_calls(const BackgroundRun& run) {
    std::vector<long> calls;
    for (const std::string& task : proc_entries("/proc/" + std::to_string(run.pid()) + "/task")) {
        const std::string text = read_proc_file(task + "/syscall");
        if (!text.empty() && text[0] >= '0' && text[0] <= '9') calls.push_back(std::stol(text));
    }
    return calls;
}

// Whether a thread of the run waits in system call `call`.
inline bool waits_in(const BackgroundRun& run, long call) {
    const std::vector<long> calls = waiting_calls(run);
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Whether the run holds `path` open (it got that far, its signal handlers
// in place).
inline bool holds_open(const BackgroundRun& run, const std::string& path) {
    std::error_code error;
    for (const std::string& fd : proc_entries("/proc/" + std::to_string(run.pid()) + "/fd"))
        if (std::filesystem::read_symlink(fd, error).string() == path) return true;
    return false;
}
