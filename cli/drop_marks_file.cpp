#include "cli/drop_marks_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "media/output_file.h"
#include "tune/cadence_marks.h"

namespace {

// The line without its comment and its blanks.
std::string frames_of_line(const std::string& line) {
    std::string text;
    for (char c : line.substr(0, line.find('#')))
        if (c != ' ' && c != '\t' && c != '\r') text += c;
    return text;
}

}  // namespace

std::vector<FrameList> read_drop_marks_file(const std::string& path) {
    const std::string where = "--drop-marks '" + path + "'";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError(where + ": cannot read it (" + std::strerror(errno) + ")");
    std::vector<FrameList> lists;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = frames_of_line(line);
        if (text.empty()) continue;
        FrameList list = parse_frame_list(text, where + " line " + std::to_string(number));
        list.where = where + " line " + std::to_string(number);
        lists.push_back(std::move(list));
    }
    if (in.bad()) throw UsageError(where + ": cannot read it (" + std::strerror(errno) + ")");
    return lists;
}

void write_drop_marks_file(const std::string& path, const std::vector<std::string>& comment_lines,
                           const std::vector<int>& frames) {
    std::string text;
    for (const std::string& line : comment_lines) text += "# " + line + "\n";
    constexpr std::size_t ITEMS_PER_LINE = 16;
    const std::vector<std::string> items = frame_list_items(frames);
    for (std::size_t k = 0; k < items.size(); ++k)
        text += items[k] + (k + 1 == items.size() || (k + 1) % ITEMS_PER_LINE == 0 ? "\n" : ",");
    OutputFile out(path);
    out.write(text.data(), text.size());
    out.commit();
}
