/*
 * Reads and writes drop-marks files. read_marks_text takes a whole file, or standard input, in 64
 * KiB blocks through blocking_call, and stops at a 16 MiB cap. read_drop_marks_file splits the
 * text into lines, strips each line's comment and blanks, and rejects bytes that are not printable
 * ASCII. It then parses each remaining line into its own FrameList, tagged with its file and line.
 * write_drop_marks_file writes comment lines and then the frames in the same form.
 */
#include "cli/drop_marks_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/command_options.h"
#include "media/interrupt.h"
#include "media/output_file.h"
#include "tune/cadence_marks.h"

namespace {

constexpr std::size_t MOST_BYTES = 16u << 20;  // far more than a mark on every frame of a day of video
constexpr char MOST_BYTES_TEXT[] = "16 MiB";

bool plain_byte(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// The line without its comment and its blanks.
std::string frames_of_line(const std::string& line) {
    std::string text;
    // Everything from the first '#' on is dropped, and spaces, tabs and CR are removed. Example:
    // "12, 40 - 44 # x" becomes "12,40-44"; removing CR lets CRLF files parse.
    for (char c : line.substr(0, line.find('#')))
        if (c != ' ' && c != '\t' && c != '\r') text += c;
    return text;
}

}  // namespace

std::string read_marks_text(const std::string& path, const std::string& where) {
    const bool standard_input = path == "-";
    const int fd =
        standard_input ? STDIN_FILENO : blocking_call([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) throw UsageError(where + ": cannot read it (" + std::strerror(errno) + ")");
    std::string text;
    char block[65536];
    for (;;) {
        const ssize_t got = blocking_call([&] { return ::read(fd, block, sizeof block); });
        if (got < 0) {
            // errno is saved before close, which may change it.
            const int err = errno;
            // Standard input is never closed; only a descriptor this function opened is closed.
            if (!standard_input) ::close(fd);
            throw UsageError(where + ": cannot read it (" + std::strerror(err) + ")");
        }
        if (got == 0) break;
        text.append(block, static_cast<std::size_t>(got));
        // The size is checked after each block is appended, so the text may pass the cap by up to
        // one block before the error.
        if (text.size() > MOST_BYTES) {
            if (!standard_input) ::close(fd);
            throw UsageError(where + ": longer than " + MOST_BYTES_TEXT +
                             ", the most a marks file may hold; is it the right file?");
        }
    }
    if (!standard_input) ::close(fd);
    return text;
}

std::vector<FrameList> read_drop_marks_file(const std::string& path) {
    const std::string where = "--drop-marks '" + escaped_text(path) + "'";
    const std::string text = read_marks_text(path, where);
    std::vector<FrameList> lists;
    std::size_t start = 0;
    // Every line counts toward `number`, blank and comment lines included, so messages give the
    // line as an editor shows it. A final line without '\n' is still read, and a trailing '\n'
    // adds no extra line.
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string frames = frames_of_line(text.substr(start, end - start));
        start = end + 1;
        if (frames.empty()) continue;
        const std::string line_where = where + " line " + std::to_string(number);
        // Bytes outside 0x20..0x7e are refused before parse_frame_list sees them, with a hint that
        // the file may be the wrong one.
        for (char c : frames)
            if (!plain_byte(static_cast<unsigned char>(c)))
                throw UsageError(line_where + " '" + shown_argument(escaped_text(frames)) +
                                 "': expected frames like 12,40-44 (is it a marks file?)");
        FrameList list = parse_frame_list(frames, line_where);
        list.where = line_where;
        lists.push_back(std::move(list));
    }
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
