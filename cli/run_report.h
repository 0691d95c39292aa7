// The machine-readable account of one run (--json FILE|-): one JSON document
// written at the end, whatever the end was.  Any part of the command adds
// what it knows under a key of its own (report()["tuned"] = ...); the
// command adds the notes, the exit status, the error and the timings last.
// The document's fields are listed in README ("The run as JSON").
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_options.h"

class RunReport {
public:
    // The report of this run is written to `path` ("-": standard output);
    // without it nothing is kept.
    void write_to(const std::string& path) { path_ = path; }
    bool wanted() const { return path_.has_value(); }
    const std::string& path() const { return *path_; }

    nlohmann::json& operator[](const char* key) { return document_[key]; }
    const nlohmann::json& document() const { return document_; }

    // Adds the command's notes, the exit status, the error message (when
    // not empty) and the seconds since the report was made, and writes the
    // document when one is wanted.  Throws MediaError when it cannot be
    // written.
    void finish(int exit_status, const std::string& error);

    // Forgets everything (for tests that run several commands in one process).
    void reset();

private:
    std::optional<std::string> path_;
    nlohmann::json document_ = nlohmann::json::object();
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The report of the run.
RunReport& run_report();

// The parts of a session's options every command reports the same way.
nlohmann::json settings_json(const std::vector<SettingChange>& settings);
nlohmann::json frame_lists_json(const std::vector<FrameList>& lists);
