#include "cli/memory_budget.h"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "compare/frame_cache.h"
#include "editor_api/host_types.h"
#include "media/media_error.h"

namespace {

// The libraries, the threads' stacks and the filter's records of a long run.
constexpr std::uint64_t PROGRAM_MARGIN = std::uint64_t(64) << 20;
// The address space glibc reserves for the heap arena of a thread that
// allocates (64 MB on 64-bit systems).
constexpr std::uint64_t THREAD_ARENA = std::uint64_t(64) << 20;
constexpr std::uint64_t UNLIMITED = std::uint64_t(1) << 62;      // limits at or above this are none
constexpr int SESSION_THREADS = 3;                               // the reader, the writer and one to spare
constexpr std::uint64_t DEFAULT_STACK = std::uint64_t(8) << 20;  // a thread's stack without a stack size limit

std::optional<std::string> read_text(const std::string& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::uint64_t> parse_number(const std::string& text) {
    std::istringstream in(text);
    std::uint64_t n = 0;
    if (!(in >> n)) return std::nullopt;
    return n;
}

// The value of a "Name:   123 kB" line of meminfo or status, in bytes.
std::optional<std::uint64_t> kilobyte_field(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            const auto kb = parse_number(line.substr(name.size() + 1));
            if (kb) return *kb * 1024;
        }
    return std::nullopt;
}

// The soft limit of a "Max data size   unlimited   unlimited   bytes" line
// of /proc/PID/limits; nothing when unlimited or not there.
std::optional<std::uint64_t> soft_limit(const std::string& limits, const std::string& name) {
    std::istringstream lines(limits);
    std::string line;
    while (std::getline(lines, line))
        if (line.compare(0, name.size(), name) == 0) {
            const auto n = parse_number(line.substr(name.size()));
            if (n && *n < UNLIMITED) return n;
        }
    return std::nullopt;
}

void consider(std::optional<MemoryHeadroom>& least, std::uint64_t limit, std::uint64_t used, const char* what) {
    const std::uint64_t left = used < limit ? limit - used : 0;
    if (!least || left < least->bytes) least = MemoryHeadroom{left, what};
}

// The process's cgroup directories below `root` for the memory controller:
// version 2 ("0::PATH") or version 1 ("N:...memory...:PATH" below root/memory).
std::vector<std::string> cgroup_chain(const std::string& self_cgroup, const std::string& root, bool& version1) {
    std::istringstream lines(self_cgroup);
    std::string line, path, base;
    while (std::getline(lines, line)) {
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1);
        if (controllers.empty() && line.compare(0, a, "0") == 0) {
            base = root;
            path = line.substr(b + 1);
            version1 = false;
        } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
            base = root + "/memory";
            path = line.substr(b + 1);
            version1 = true;
            break;
        }
    }
    std::vector<std::string> chain;
    if (base.empty()) return chain;
    while (!path.empty() && path.back() == '/') path.pop_back();
    for (;;) {
        chain.push_back(base + path);
        if (path.empty()) break;
        path.erase(path.rfind('/'));
    }
    return chain;
}

void consider_cgroups(const MemoryFacts& facts, std::optional<MemoryHeadroom>& least) {
    const auto self = read_text(facts.proc + "/self/cgroup");
    if (!self) return;
    bool version1 = false;
    for (const std::string& dir : cgroup_chain(*self, facts.cgroup, version1)) {
        const auto max = read_text(dir + (version1 ? "/memory.limit_in_bytes" : "/memory.max"));
        const auto current = read_text(dir + (version1 ? "/memory.usage_in_bytes" : "/memory.current"));
        if (!max || !current) continue;
        const auto limit = parse_number(*max), used = parse_number(*current);  // "max" is none
        if (limit && used && *limit < UNLIMITED) consider(least, *limit, *used, "cgroup memory limit");
    }
}

std::string amount(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (std::uint64_t(1) << 30))
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1 << 30));
    else
        std::snprintf(text, sizeof text, "%llu MB", static_cast<unsigned long long>(bytes >> 20));
    return text;
}

}  // namespace

std::uint64_t session_memory_need(const PlanarFormat& layout, ReadAhead read_ahead, int file_frames) {
    const std::uint64_t picture =
        static_cast<std::uint64_t>(layout.width) * static_cast<std::uint64_t>(layout.height) * sizeof(PIXEL_YC);
    const std::uint64_t images = (FRAME_CACHE_SLOTS + 1) * picture;
    const std::uint64_t host = 2 * picture;
    const std::uint64_t files = static_cast<std::uint64_t>(std::max(file_frames, 0)) * layout.frame_bytes();
    return images + host + frame_ring_bytes(layout, read_ahead) + files + PROGRAM_MARGIN;
}

MemoryFacts process_memory_facts() {
    MemoryFacts facts;
    facts.threads = omp_get_max_threads() + SESSION_THREADS;
    return facts;
}

std::optional<MemoryHeadroom> memory_headroom(const MemoryFacts& facts) {
    std::optional<MemoryHeadroom> least;
    if (const auto meminfo = read_text(facts.proc + "/meminfo"))
        if (const auto available = kilobyte_field(*meminfo, "MemAvailable"))
            consider(least, *available, 0, "memory available");
    consider_cgroups(facts, least);
    // The stacks of the threads to come count against a data size limit.
    const auto limits = read_text(facts.proc + "/self/limits");
    const auto status = read_text(facts.proc + "/self/status");
    if (limits && status)
        if (const auto data = soft_limit(*limits, "Max data size")) {
            const std::uint64_t stacks = static_cast<std::uint64_t>(std::max(facts.threads, 0)) *
                                         soft_limit(*limits, "Max stack size").value_or(DEFAULT_STACK);
            consider(least, *data, kilobyte_field(*status, "VmData").value_or(0) + stacks, "data size limit");
        }
    // Every mapping counts against an address-space limit: the stacks of the
    // threads to come, and the heap arena glibc reserves for each of them.
    if (limits && status)
        if (const auto space = soft_limit(*limits, "Max address space")) {
            const std::uint64_t per_thread =
                soft_limit(*limits, "Max stack size").value_or(DEFAULT_STACK) + THREAD_ARENA;
            consider(least, *space,
                     kilobyte_field(*status, "VmSize").value_or(0) +
                         static_cast<std::uint64_t>(std::max(facts.threads, 0)) * per_thread,
                     "address space limit");
        }
    return least;
}

void check_memory_budget(const PlanarFormat& layout, ReadAhead read_ahead, int file_frames, const std::string& name,
                         const MemoryFacts& facts) {
    const std::uint64_t need = session_memory_need(layout, read_ahead, file_frames);
    const auto headroom = memory_headroom(facts);
    if (!headroom || need <= headroom->bytes) return;
    throw media_error(name, "pictures of " + std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                                " need about " + amount(need) + " of memory, and " + amount(headroom->bytes) +
                                " is left (" + headroom->limit + ")");
}
