#include "cli/out_of_memory.h"

#include <sys/resource.h>

#include <mutex>

namespace {

std::mutex noted_mutex;
std::string noted_input;
int noted_width = 0, noted_height = 0;

std::optional<std::uint64_t> soft_limit(int resource) {
    struct rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

MemoryLimits process_memory_limits() { return MemoryLimits{soft_limit(RLIMIT_AS), soft_limit(RLIMIT_DATA)}; }

void note_run_pictures(const std::string& input, int width, int height) {
    const std::lock_guard<std::mutex> lock(noted_mutex);
    noted_input = input;
    noted_width = width;
    noted_height = height;
}

void forget_run_pictures() { note_run_pictures("", 0, 0); }

std::string out_of_memory_message(const MemoryLimits& limits) {
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(noted_mutex);
        if (!noted_input.empty()) text = noted_input + ": ";
        text += "out of memory";
        if (noted_width > 0)
            text += " with pictures of " + std::to_string(noted_width) + "x" + std::to_string(noted_height);
    }
    std::string set;
    if (limits.address_space) set = "address space limit " + megabytes(*limits.address_space);
    if (limits.data_size)
        set += (set.empty() ? "" : ", ") + std::string("data size limit ") + megabytes(*limits.data_size);
    return text + " (" + (set.empty() ? "no address space or data size limit set" : set) + ")";
}
