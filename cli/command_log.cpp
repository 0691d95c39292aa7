/*
 * Builds the decision-log CSV in memory and writes it to the output file in chunks. The
 * constructor seeds the buffer with the header, plus the match column when asked. Each add appends
 * one line for a frame, read from the metric and decision caches and the editor host, and writes
 * the buffer out once it reaches the flush size. finish writes what is left and commits the file.
 */
#include "cli/command_log.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "compare/metric_cache.h"
#include "decide/decision_cache.h"

namespace {

// 65536 bytes; the size is checked after a whole line is appended, so a chunk may run a little
// past it.
constexpr std::size_t FLUSH_BYTES = 1 << 16;

template <class Map>
const typename Map::mapped_type* find(const Map& map, int key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// A missing value gives an empty field; with "%.17g" a double prints with enough digits to read
// back as the same value.
std::string number(const double* value, const char* format) {
    if (!value) return "";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return text;
}

// Example: an MSE of 0.001 gives 10 × log10(0.001) = -30, written "-30.000".
std::string decibels(const double* mse) {
    if (!mse) return "";
    // An MSE of zero or below has no finite logarithm, so identical frames read "-inf" instead of
    // a non-number.
    if (*mse <= 0) return "-inf";
    const double db = 10.0 * std::log10(*mse);
    return number(&db, "%.3f");
}

std::string match_text(char letter) {
    // A stored zero letter means no match record and gives an empty field.
    if (letter == MATCH_REBUILT) return "rebuilt";
    return letter ? std::string(1, letter) : std::string();
}

std::string mark(const std::map<int, char>& marks, int saveno) {
    const char* c = find(marks, saveno);
    // A missing entry and a stored zero character both give an empty field.
    return c && *c ? std::string(1, *c) : std::string();
}

}  // namespace

DecisionLog::DecisionLog(const std::string& path, bool with_match, int lead_in)
    : file_(path), with_match_(with_match), lead_in_(lead_in) {
    buffer_ = DECISION_LOG_HEADER;
    // size() - 1 is the header's closing newline, so the column lands before it:
    // "...,rate,match\n".
    if (with_match_) buffer_.insert(buffer_.size() - 1, DECISION_LOG_MATCH_COLUMN);
}

void DecisionLog::add(int frame, bool keep, int range_index, const EditorHost& host, const std::string& rate) {
    const double* mse = find(MetricCache.mse, frame);
    const double* ssim = find(MetricCache.ssim, frame);
    const unsigned char* change = find(DecisionCache.change_flags, frame);
    // The decision caches are keyed by save index, which counts from the filter's own save start,
    // lead_in_ frames earlier. Example: range_index 3 with lead_in_ 2 reads entry 5. The metric
    // caches are keyed by frame.
    const int saveno = range_index + lead_in_;
    const bool* drop = find(DecisionCache.group_marks, saveno);
    const char* panic = find(DecisionCache.panic_marks, saveno);
    // The fields follow the header's order. group_drop is empty without a record, but panic is 0
    // both without a record and for any mark other than 'x'. The match field is added only with
    // with_match_, so each line has as many columns as the header.
    buffer_ += std::to_string(frame) + (keep ? ",1," : ",0,") + std::to_string(range_index) + ',' +
               number(mse, "%.17g") + ',' + decibels(mse) + ',' + number(ssim, "%.17g") + ',' +
               mark(DecisionCache.mse_marks, saveno) + ',' + mark(DecisionCache.ssim_marks, saveno) + ',' +
               mark(DecisionCache.motion_marks, saveno) + ',' + (change ? std::to_string(*change) : "") + ',' +
               (drop ? (*drop ? "1" : "0") : "") + ',' + (panic && *panic == 'x' ? "1" : "0") + ',' +
               ((host.edit_flag(frame) & EDIT_FRAME_DEL_FRAME) ? "1" : "0") + ',' + rate +
               (with_match_ ? ',' + match_text(host.auto_match(frame)) : std::string()) + '\n';
    if (buffer_.size() >= FLUSH_BYTES) flush();
}

void DecisionLog::flush() {
    file_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void DecisionLog::finish() {
    flush();
    // The buffered lines are written before the commit, so the committed file holds every line.
    file_.commit();
}
