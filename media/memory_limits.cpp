/*
 * Reads the process's soft address-space and data-size limits with getrlimit and turns them into
 * the bracketed text that lines about memory running out end with.
 */
#include "media/memory_limits.h"

#include <sys/resource.h>

namespace {

std::optional<std::uint64_t> soft_limit(int resource) {
    struct rlimit limit {};
    // A failed getrlimit counts as no limit, the same as RLIM_INFINITY, so the text never names a
    // limit that could not be read.
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

// The shift by 20 gives whole megabytes, rounded down: 1730150400 bytes gives "1650 MB".
std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

MemoryLimits process_memory_limits() { return MemoryLimits{soft_limit(RLIMIT_AS), soft_limit(RLIMIT_DATA)}; }

std::string memory_limits_text(const MemoryLimits& limits) {
    std::string set;
    if (limits.address_space) set = "address space limit " + megabytes(*limits.address_space);
    if (limits.data_size)
        set += (set.empty() ? "" : ", ") + std::string("data size limit ") + megabytes(*limits.data_size);
    return "(" + (set.empty() ? std::string("no address space or data size limit set") : set) + ")";
}

std::string pictures_and_limits_text(int width, int height, const MemoryLimits& limits) {
    const std::string size =
        width > 0 ? "with pictures of " + std::to_string(width) + "x" + std::to_string(height) + " " : "";
    return size + memory_limits_text(limits);
}
