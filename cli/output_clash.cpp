#include "cli/output_clash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/command_options.h"
#include "media/output_file.h"

namespace {

namespace fs = std::filesystem;

// What a name resolves to: an existing regular file by its device and inode,
// a file still to be made by its path with every link and ".." resolved.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;

    bool operator==(const FileIdentity& o) const {
        if (exists != o.exists) return false;
        return exists ? device == o.device && inode == o.inode : resolved == o.resolved;
    }
};

std::optional<FileIdentity> identity_of_stat(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
}

// The path a name will be created at: links followed one by one (a dangling
// one gives its target), then the folders resolved.
std::string resolved_new_path(const std::string& path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(p, ec)); ++hops) {
        const fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    const fs::path resolved = fs::weakly_canonical(p, ec);
    return (ec ? p.lexically_normal() : resolved).string();
}

// Nothing for what is written or read in place.
std::optional<FileIdentity> identity_of(const std::string& path, bool is_input) {
    struct stat st;
    if (path == "-") {
        if (is_input && fstat(STDIN_FILENO, &st) == 0) return identity_of_stat(st);
        return std::nullopt;
    }
    if (stat(path.c_str(), &st) == 0) return identity_of_stat(st);
    if (is_input) return std::nullopt;
    FileIdentity id;
    id.resolved = resolved_new_path(path);
    return id;
}

std::string shown(const NamedFile& f) { return f.option.empty() ? "the input " + f.path : f.option + " " + f.path; }

}  // namespace

void check_outputs_apart(const std::string& command, const std::string& input, const std::vector<NamedFile>& outputs) {
    std::vector<std::pair<NamedFile, FileIdentity>> seen;
    if (const auto id = identity_of(input, true))
        seen.push_back({NamedFile{"", input == "-" ? "(standard input)" : input}, *id});
    for (const NamedFile& out : outputs) {
        if (out.path.empty()) continue;
        check_output_replaceable(out.path);
        const auto id = identity_of(out.path, false);
        if (!id) continue;
        for (const auto& [earlier, earlier_id] : seen) {
            if (!(earlier_id == *id)) continue;
            if (earlier.option.empty())
                throw UsageError(command + ": " + shown(out) + " is " + shown(earlier) +
                                 ": the input would be lost; name another file for " + out.option);
            throw UsageError(command + ": " + shown(earlier) + " and " + shown(out) +
                             " are the same file; name another file for one of them");
        }
        seen.push_back({out, *id});
    }
}
