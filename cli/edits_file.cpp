/*
 * Parses and writes edits files. After its comment is removed, each line is either a keyword line
 * (drop, film, video, match, set) or a bare frame list as in a marks file. parse_edits_text
 * collects the lines into an EditsFile, and each entry keeps its file and line for messages.
 * add_edits merges one file into SessionOptions and slots its settings into the file settings
 * part. edits_text writes an EditsFile back out with the same keywords, one entry per line.
 */
#include "cli/edits_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "cli/command_options.h"
#include "cli/drop_marks_file.h"

namespace {

// The line without its comment.
std::string without_comment(const std::string& line) { return line.substr(0, line.find('#')); }

// CR counts as a blank, so CRLF files read like LF files.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string without_blanks(const std::string& text) {
    std::string out;
    for (char c : text)
        if (!is_blank(c)) out += c;
    return out;
}

std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The appended space flushes the last word without a separate check.
    for (char c : text + ' ') {
        if (!is_blank(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// One frame list that must be a single frame or range.
FrameSpan one_span(const std::string& text, const std::string& where) {
    const FrameList list = parse_frame_list(text, where);
    // "40-44" passes; "12,40" and "12,20-22" are refused.
    if (list.spans.size() != 1) throw UsageError(list.where + ": expected one frame or one range FIRST-LAST");
    return list.spans.front();
}

char match_letter_of(const std::string& word, const std::string& where) {
    if (word == "c" || word == "p" || word == "n") return word[0];
    if (word == "rebuild") return 'r';
    throw UsageError(where + ": match '" + escaped_text(shown_argument(word)) + "': expected c, p, n or rebuild");
}

void parse_keyword_line(const std::vector<std::string>& words, const std::string& where, EditsFile& edits) {
    const std::string& kind = words[0];
    const auto need = [&](std::size_t count, const char* form) {
        if (words.size() != count) throw UsageError(where + ": expected '" + form + "'");
    };
    if (kind == "drop") {
        if (words.size() < 2) throw UsageError(where + ": expected 'drop FRAMES'");
        std::string frames;
        // The words after "drop" are joined without blanks, so "drop 12, 40-44" parses as
        // "12,40-44".
        for (std::size_t i = 1; i < words.size(); ++i) frames += words[i];
        FrameList list = parse_frame_list(frames, where);
        list.where = where;
        edits.drop_marks.push_back(std::move(list));
    } else if (kind == "film" || kind == "video") {
        // film and video lines must have exactly one range word; match lines need exactly three
        // words and set lines exactly two.
        need(2, kind == "film" ? "film FIRST-LAST" : "video FIRST-LAST");
        const FrameSpan span = one_span(words[1], where);
        edits.forced_spans.push_back(
            {span.first, span.last, kind == "film" ? ForcedKind::film : ForcedKind::video, where});
    } else if (kind == "match") {
        need(3, "match FRAME c|p|n|rebuild");
        const int frame = parse_frame_number(words[1], where);
        edits.match_choices.push_back({frame, match_letter_of(words[2], where), where});
    } else if (kind == "set") {
        need(2, "set ID=VALUE");
        try {
            edits.settings.push_back(parse_setting(words[1]));
        } catch (const UsageError& e) {
            throw UsageError(where + ": " + e.what());
        }
    } else {
        throw UsageError(where + ": '" + escaped_text(shown_argument(kind)) +
                         "' is no edit (drop, film, video, match, set, or frames as for --drop-mark)");
    }
}

}  // namespace

EditsFile parse_edits_text(const std::string& text, const std::string& where_file) {
    EditsFile edits;
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = where_file + " line " + std::to_string(number);
        const std::string content = without_comment(line);
        const std::vector<std::string> words = words_of(content);
        if (words.empty()) continue;
        // The first byte of the first word picks the form: a letter means a keyword line, a
        // control byte is refused, and anything else is a frame list. The cast keeps bytes of 0x80
        // and up valid for std::isalpha.
        const unsigned char first = static_cast<unsigned char>(words[0][0]);
        if (std::isalpha(first)) {
            parse_keyword_line(words, where, edits);
        } else if (first < 0x20 || first == 0x7f) {
            throw UsageError(where + ": '" + escaped_text(shown_argument(words[0])) + "': a control byte");
        } else {
            // The frames path takes blanks out of the whole line, so "12, 40-44" is one list; a
            // non-ASCII byte is refused here.
            const std::string frames = without_blanks(content);
            for (char c : frames)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
                    throw UsageError(where + " '" + shown_argument(escaped_text(frames)) +
                                     "': expected frames like 12,40-44 (is it a marks file?)");
            FrameList list = parse_frame_list(frames, where);
            list.where = where;
            edits.drop_marks.push_back(std::move(list));
        }
    }
    return edits;
}

EditsFile read_edits_file(const std::string& path, const std::string& option) {
    const std::string where = option + " '" + escaped_text(path) + "'";
    return parse_edits_text(read_marks_text(path, where), where);
}

void read_edits_files(SessionOptions& o) {
    // Files are merged in the order they were given, so their settings keep that order.
    for (const EditsFileName& file : o.edits_files) add_edits(read_edits_file(file.path, file.option), o);
}

void add_edits(EditsFile edits, SessionOptions& o) {
    for (FrameList& list : edits.drop_marks) o.drop_marks.push_back(std::move(list));
    for (ForcedSpan& span : edits.forced_spans) o.forced_spans.push_back(std::move(span));
    for (MatchChoice& choice : edits.match_choices) o.match_choices.push_back(std::move(choice));
    // The settings are inserted at index file_settings: after those of earlier files and before
    // any later ones already in o.settings. Example: command-line settings [A] and two files with
    // one setting each give [f1, f2, A]. file_settings must not exceed o.settings.size().
    o.settings.insert(o.settings.begin() + o.file_settings, edits.settings.begin(), edits.settings.end());
    o.file_settings += static_cast<int>(edits.settings.size());
}

std::string forced_span_line(const ForcedSpan& span) {
    return (span.kind == ForcedKind::film ? "film " : "video ") + std::to_string(span.first) + '-' +
           std::to_string(span.last);
}

std::string match_choice_line(const MatchChoice& choice) {
    return "match " + std::to_string(choice.frame) + ' ' +
           (choice.letter == 'r' ? std::string("rebuild") : std::string(1, choice.letter));
}

std::string setting_line(const SettingChange& change) {
    return "set " + change.id + '=' + std::to_string(change.value);
}

// Output order: comments, then settings, drop marks, forced spans and match choices.
std::string edits_text(const EditsFile& edits, const std::vector<std::string>& comment_lines) {
    std::string text;
    for (const std::string& line : comment_lines) text += "# " + line + "\n";
    for (const SettingChange& change : edits.settings) text += setting_line(change) + "\n";
    // Lists are flattened into one drop line per span, and a span of one frame is written without
    // a range. Each list's grouping and `where` are not written.
    for (const FrameList& list : edits.drop_marks)
        for (const FrameSpan& span : list.spans)
            text += "drop " + std::to_string(span.first) +
                    (span.last > span.first ? '-' + std::to_string(span.last) : std::string()) + "\n";
    for (const ForcedSpan& span : edits.forced_spans) text += forced_span_line(span) + "\n";
    for (const MatchChoice& choice : edits.match_choices) text += match_choice_line(choice) + "\n";
    return text;
}
