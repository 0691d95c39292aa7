#include "media/libav.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Kept per thread: the reader's decoder may complain of a damaged picture
// while the encoder fails on another thread, and each failure is to be told
// with its own reason.
thread_local std::string last_error;
// Warnings since they were last taken, the first few.
thread_local std::vector<std::string> warnings;
constexpr std::size_t WARNINGS_KEPT = 16;

// Called on the thread that called into the libraries (or one of the
// encoders' own).
extern "C" void keep_message(void* object, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) return;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    const AVClass* type = object ? *static_cast<AVClass**>(object) : nullptr;
    if (type && type->item_name) line = std::string(type->item_name(object)) + ": " + line;
    if (level > AV_LOG_ERROR) {
        if (warnings.size() < WARNINGS_KEPT) warnings.push_back(line);
        return;
    }
    last_error = line;
}

}  // namespace

void keep_av_messages() {
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(keep_message); });
}

std::string take_av_error_message() {
    std::string message;
    message.swap(last_error);
    return message;
}

std::vector<std::string> take_av_warnings() {
    std::vector<std::string> taken;
    taken.swap(warnings);
    return taken;
}

std::string av_failure_text(int code) {
    const std::string message = take_av_error_message();
    return message.empty() ? av_error_text(code) : message;
}
