/*
 * Makes and clears out the temporaries beside an output. One prefix, built from the target's name
 * alone and cut to the folder's name limit, is used both by create_temporary_beside(), which adds
 * this process's pid and a random part, and by remove_stale_files(), which reads the pid back from
 * each matching name and removes the file only once that process no longer exists.
 */
#include "media/output_temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr char MARK[] = ".varnelo-";
constexpr std::size_t RANDOM_CHARS = 6;    // mkostemp's XXXXXX
constexpr std::size_t PID_CHARS_MAX = 10;  // of a 32-bit pid

struct SplitPath {
    std::string folder;  // with its final '/', or empty
    std::string base;
};

SplitPath split(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

long name_max(const std::string& folder) {
    // pathconf gives -1 when the folder has no limit or cannot be asked, and 255 is assumed then.
    const long limit = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

std::string hash_text(const std::string& text) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 16777619u;
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", h);
    return hex;
}

// "." + base + MARK, cut to leave room for the pid, "-" and XXXXXX within
// the folder's limit.
std::string temporary_prefix(const SplitPath& p) {
    const std::size_t limit = static_cast<std::size_t>(name_max(p.folder));
    // This counts the longest pid rather than this process's own, so the prefix is the same for
    // every process and a later run finds a dead one's temporaries. With a limit of 255 this is 1
    // + 9 + 10 + 1 + 6 = 27, so a base of up to 228 bytes is kept whole.
    const std::size_t fixed = 1 + (sizeof MARK - 1) + PID_CHARS_MAX + 1 + RANDOM_CHARS;
    if (fixed + p.base.size() <= limit) return "." + p.base + MARK;
    const std::string tag = "~" + hash_text(p.base);
    // A cut leaves room for the 9-character tag: under the same limit a 240-byte base keeps 255 -
    // 27 - 9 = 219 bytes, then steps back off any continuation bytes.
    std::size_t keep = limit > fixed + tag.size() ? limit - fixed - tag.size() : 0;
    // Not inside a UTF-8 character.
    while (keep > 0 && keep < p.base.size() && (static_cast<unsigned char>(p.base[keep]) & 0xC0) == 0x80) --keep;
    return "." + p.base.substr(0, keep) + tag + MARK;
}

// The writer's pid of a temporary named `name` with `prefix`; 0 when the
// name is not one.
pid_t writer_of(const std::string& name, const std::string& prefix) {
    // What follows the prefix must be decimal digits, a dash at positions 1 to 10, and exactly 6
    // more characters: "1234-Ab3xYz" gives 1234.
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = name.substr(prefix.size());  // PID-XXXXXX
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > PID_CHARS_MAX || rest.size() != dash + 1 + RANDOM_CHARS)
        return 0;
    if (rest.find_first_not_of("0123456789") != dash) return 0;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    return pid > 0 && pid <= 0x7fffffff ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 only probes, and EPERM means the process exists under another user, so only ESRCH
// counts as gone.
bool process_gone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

int create_temporary_beside(const std::string& target, std::string& name) {
    const SplitPath p = split(target);
    std::string pattern = p.folder + temporary_prefix(p) + std::to_string(getpid()) + "-XXXXXX";
    // mkostemp fills the XXXXXX in place, and `name` is set only on success.
    const int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) name = pattern;
    return fd;
}

void remove_stale_temporaries(const std::string& target) {
    const SplitPath p = split(target);
    remove_stale_files(p.folder, temporary_prefix(p));
}

void remove_stale_files(const std::string& folder_path, const std::string& prefix) {
    std::string folder_name = folder_path.empty() ? "." : folder_path;
    if (folder_name.back() != '/') folder_name += '/';
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(folder_name.c_str()), closedir);
    if (!folder) return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(folder.get())) {
        const pid_t pid = writer_of(entry->d_name, prefix);
        if (pid == 0 || pid == getpid() || !process_gone(pid)) continue;
        struct stat st;
        const std::string path = folder_name + entry->d_name;
        // lstat does not follow links: only regular files of the effective user are taken.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) stale.push_back(path);
    }
    // The files are removed after the walk, so the folder does not change while readdir reads it,
    // and a failed unlink is passed over.
    for (const std::string& path : stale) ::unlink(path.c_str());
}
