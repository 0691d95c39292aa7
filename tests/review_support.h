// A run of varnelo inspect in the background and requests to its server,
// as the page makes them, for the tests of the review.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/command_support.h"
#include "tests/media_test_support.h"
#include "tests/process_support.h"

// Runs `varnelo inspect` on `input` in the background and reads the address the run prints, so
// tests can send requests to its server; the scratch directory is declared first because the later
// fields take their paths from it.
struct RunningReview {
    ScratchDir dir;
    std::string input;
    std::string edits = dir.file("clip.edits");
    std::string out_path = dir.file("address.txt");
    std::unique_ptr<BackgroundRun> run;
    int port = 0;
    std::string token;

    // A review of make_test_clip().
    RunningReview() : input(dir.file("clip.y4m")) {
        make_test_clip().write(input);
        start();
    }
    // A review of `recording`.
    explicit RunningReview(std::string recording) : input(std::move(recording)) { start(); }
    // Only a run still going is interrupted, and finish then waits for it to end.
    ~RunningReview() {
        if (run && run->running()) {
            run->send(SIGINT);
            run->finish();
        }
    }

    void start() {
        StartOptions options;
        options.stdout_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        run = std::make_unique<BackgroundRun>(std::vector<std::string>{"inspect", input, "--edits", edits, "--quiet"},
                                              options);
        ::close(options.stdout_fd);
        std::string line;
        // Waiting also stops when the run has ended, so a run that exits without printing an
        // address fails below.
        EXPECT_TRUE(eventually([&] {
            line = read_bytes(out_path);
            return line.find('\n') != std::string::npos || !run->running();
        }));
        const std::string prefix = "http://127.0.0.1:";
        const std::size_t slash = line.find("/?t=");
        if (line.rfind(prefix, 0) != 0 || slash == std::string::npos) {
            ADD_FAILURE() << "no address: " << line << describe(run->finish());
            return;
        }
        port = std::stoi(line.substr(prefix.size(), slash - prefix.size()));
        token = line.substr(slash + 4, line.find('\n') - slash - 4);
    }
    // No token is added, and a non-empty `host` replaces the Host header.
    httplib::Result get(const std::string& path, const std::string& host = "") const {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (!host.empty()) headers.emplace("Host", host);
        return client.Get(path.c_str(), headers);
    }
    // The token is always added with "?", so `path` must not already carry a query.
    httplib::Result post(const std::string& path, const std::string& body) const {
        httplib::Client client("127.0.0.1", port);
        return client.Post((path + "?t=" + token).c_str(), body, "application/json");
    }
    std::string with_token(const std::string& path) const {
        return path + (path.find('?') == std::string::npos ? "?t=" : "&t=") + token;
    }
};
