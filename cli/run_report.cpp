/*
 * Keeps one report for the process in a function-local static. Parts of the command fill it
 * through operator[]. finish adds the closing fields and writes the document to standard output or
 * to a file.
 */
#include "cli/run_report.h"

#include <cstdio>

#include "cli/command_notes.h"
#include "media/output_file.h"
#include "varnelo_version.h"

RunReport& run_report() {
    static RunReport report;
    return report;
}

void RunReport::reset() { *this = RunReport(); }

void RunReport::finish(int exit_status, const std::string& error) {
    // Without write_to nothing is written, and the closing fields are not added either.
    if (!path_) return;
    document_["version"] = VARNELO_VERSION;
    document_["notes"] = command_notes();
    document_["exit_status"] = exit_status;
    // An empty error becomes JSON null rather than "".
    document_["error"] = error.empty() ? nlohmann::json() : nlohmann::json(error);
    document_["timings"]["seconds"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string text = document_.dump(2) + "\n";
    if (*path_ == "-") {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        return;
    }
    // The file is written through OutputFile and committed only after the whole text is written.
    OutputFile file(*path_);
    file.write(text.data(), text.size());
    file.commit();
}

nlohmann::json settings_json(const std::vector<SettingChange>& settings) {
    nlohmann::json list = nlohmann::json::array();
    for (const SettingChange& s : settings) list.push_back({{"id", s.id}, {"value", s.value}});
    return list;
}

nlohmann::json frame_lists_json(const std::vector<FrameList>& lists) {
    nlohmann::json spans = nlohmann::json::array();
    // The spans of every list go into one flat array, and the boundaries between lists are not
    // kept.
    for (const FrameList& list : lists)
        for (const FrameSpan& span : list.spans) spans.push_back({{"first", span.first}, {"last", span.last}});
    return spans;
}
