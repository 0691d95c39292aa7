// Helpers of the varnelo command tests: running the binary as a
// subprocess, a small telecined Y4M clip with known repeats, and readers of
// the decision log and of Y4M files.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/y4m_reader.h"
#include "output/y4m_writer.h"
#include "tests/media_test_support.h"

struct CommandRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// The command line of the varnelo binary with `args`, after `wrapper` (a
// command that gets the binary and its arguments as its last arguments).
inline std::vector<std::string> varnelo_command(const std::vector<std::string>& args,
                                                const std::vector<std::string>& wrapper = {}) {
    std::vector<std::string> all = wrapper;
    all.push_back(VARNELO_BINARY);
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// The arguments of execv: pointers into `command`, ended by a null.
inline std::vector<char*> exec_arguments(std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (std::string& a : command) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// In a child just forked: standard input, output and error from `in`, `out`
// and `err`, `environment` ("NAME=value") added, then the program of `argv`.
// Exits 126 when a descriptor could not be opened (-1), 127 when the program
// could not start.
[[noreturn]] inline void exec_in_child(std::vector<char*>& argv, int in, int out, int err,
                                       const std::vector<std::string>& environment) {
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs the varnelo binary with `args`; standard input from `stdin_path`
// (else /dev/null); `environment` ("NAME=value") added to the command's.
// Standard output and error are caught in files of a scratch directory of
// their own, so that output directories stay clean.  `wrapper`, when given,
// is a command that gets the binary and its arguments as its last arguments
// (a shell that sets limits first).
inline CommandRun run_varnelo(const std::vector<std::string>& args, const std::string& stdin_path = "",
                              const std::vector<std::string>& environment = {},
                              const std::vector<std::string>& wrapper = {}) {
    ScratchDir io;
    const std::string out_path = io.file("stdout"), err_path = io.file("stderr");
    std::vector<std::string> command = varnelo_command(args, wrapper);
    std::vector<char*> argv = exec_arguments(command);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = ::open(stdin_path.empty() ? "/dev/null" : stdin_path.c_str(), O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        exec_in_child(argv, in, out, err, environment);
    }
    CommandRun run;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_bytes(out_path);
    run.err = read_bytes(err_path);
    return run;
}

inline std::string describe(const CommandRun& run) {
    return "exit " + std::to_string(run.status) + "\nstdout: " + run.out + "\nstderr: " + run.err;
}

// A telecined clip of smooth moving content: frame i repeats frame i - 1
// when i % 5 == repeat_pos, each frame with independent noise of one code.
struct TestClip {
    int width = 320, height = 192;
    int frames = 60;
    int repeat_pos = 3;
    std::vector<int> picture;  // film picture of every frame

    Y4mHeader header() const {
        Y4mHeader h = progressive_420_header(width, height, 30000, 1001);
        h.extra_tags = {"XCOLORRANGE=LIMITED"};
        return h;
    }

    // Samples of frame n.
    std::vector<std::uint8_t> frame(int n) const {
        const PlanarFormat f = header().format;
        std::vector<std::uint8_t> s(f.frame_bytes());
        const int p = picture.at(static_cast<std::size_t>(n));
        std::uint32_t noise = static_cast<std::uint32_t>(n) * 2654435761u + 7u;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const double u = x + 3.0 * p;
                const double v = 120 + 55 * std::sin(u * 0.21) * std::cos(y * 0.13) + 25 * std::sin((u + 2 * y) * 0.05);
                noise = noise * 1664525u + 1013904223u;
                const int jitter = static_cast<int>(noise >> 30) == 0 ? -1 : static_cast<int>(noise >> 30) == 1 ? 1 : 0;
                s[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(std::lround(v) + jitter);
            }
        for (std::size_t i = static_cast<std::size_t>(width) * height; i < s.size(); ++i)
            s[i] = static_cast<std::uint8_t>(110 + (i + 5 * p) % 37);
        return s;
    }

    void write(const std::string& path) const {
        Y4mWriter w(path, header());
        for (int n = 0; n < frames; ++n) w.write_frame(frame(n).data());
        w.finish();
    }
};

inline TestClip make_test_clip(int frames = 60, int repeat_pos = 3) {
    TestClip clip;
    clip.frames = frames;
    clip.repeat_pos = repeat_pos;
    int p = -1;
    for (int n = 0; n < frames; ++n) {
        if (!(n > 0 && n % 5 == repeat_pos)) ++p;
        clip.picture.push_back(p);
    }
    return clip;
}

// Every frame of a Y4M file, as samples.
inline std::vector<std::vector<std::uint8_t>> read_all_frames(const std::string& path, Y4mHeader* header = nullptr) {
    Y4mReader r(path);
    if (header) *header = r.header();
    std::vector<std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> f(r.frame_bytes());
    for (std::int64_t n = 0; r.read_frame(n, f.data()); ++n) frames.push_back(f);
    return frames;
}

// The decision log: its header line and its rows as fields by column name.
struct LogRow {
    std::vector<std::string> fields;
    std::shared_ptr<const std::vector<std::string>> names;
    const std::string& operator[](const std::string& column) const {
        for (std::size_t i = 0; i < names->size(); ++i)
            if ((*names)[i] == column) return fields.at(i);
        throw std::out_of_range("no log column " + column);
    }
    int num(const std::string& column) const { return std::stoi((*this)[column]); }
};

struct DecisionLogFile {
    std::string header;
    std::shared_ptr<const std::vector<std::string>> names;
    std::vector<LogRow> rows;
};

inline std::vector<std::string> split_csv(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, ',')) fields.push_back(field);
    if (!line.empty() && line.back() == ',') fields.push_back("");
    return fields;
}

inline DecisionLogFile read_decision_log(const std::string& path) {
    DecisionLogFile log;
    std::ifstream in(path);
    std::getline(in, log.header);
    log.names = std::make_shared<const std::vector<std::string>>(split_csv(log.header));
    std::string line;
    while (std::getline(in, line)) log.rows.push_back(LogRow{split_csv(line), log.names});
    return log;
}
