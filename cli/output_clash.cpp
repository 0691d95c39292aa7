#include "cli/output_clash.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <system_error>

#include "cli/command_options.h"
#include "media/output_file.h"

namespace {

namespace fs = std::filesystem;

// What a name stands for: an existing file by its device and inode, a file
// still to be made by its path with every link and ".." resolved.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;
    bool regular = false;
    bool terminal = false;
    bool sink = false;  // a character device that is no terminal: /dev/null

    bool operator==(const FileIdentity& o) const {
        if (exists != o.exists) return false;
        return exists ? device == o.device && inode == o.inode : resolved == o.resolved;
    }
};

// The character devices of terminals: the virtual consoles and /dev/tty,
// /dev/console and /dev/ptmx, and the pseudo-terminals.
bool terminal_device(dev_t device) {
    const unsigned kind = major(device);
    return kind == 4 || kind == 5 || (kind >= 136 && kind <= 143);
}

FileIdentity identity_of_stat(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.regular = S_ISREG(st.st_mode);
    id.terminal = S_ISCHR(st.st_mode) && terminal_device(st.st_rdev);
    id.sink = S_ISCHR(st.st_mode) && !id.terminal;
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

// Standard input and output are what their descriptors are open on, however
// the shell opened them; "/dev/stdout" and "/proc/self/fd/1" lead there too.
// Nothing for an input that cannot be seen (it fails to open later).
std::optional<FileIdentity> identity_of(const NamedFile& file) {
    struct stat st;
    if (file.path == "-") {
        const int fd = file.role == FileRole::input ? STDIN_FILENO : STDOUT_FILENO;
        if (fstat(fd, &st) != 0) return std::nullopt;
        FileIdentity id = identity_of_stat(st);
        id.terminal = id.terminal || isatty(fd);
        id.sink = id.sink && !id.terminal;
        return id;
    }
    if (stat(file.path.c_str(), &st) == 0) return identity_of_stat(st);
    if (file.role == FileRole::input) return std::nullopt;
    FileIdentity id;
    id.resolved = resolved_new_path(file.path);
    return id;
}

std::string shown(const NamedFile& f) {
    if (f.role == FileRole::output) return f.option + " " + f.path + (f.path == "-" ? " (standard output)" : "");
    const std::string path = f.path == "-" ? "(standard input)" : f.path;
    return "the input " + (f.option.empty() ? path : f.option + " " + path);
}

// Whether two files of these roles may not be one file.
bool clash(const NamedFile& a, const FileIdentity& a_id, const NamedFile& b, const FileIdentity& b_id) {
    if (!(a_id == b_id) || a_id.sink) return false;
    if (a.role == FileRole::input && b.role == FileRole::input) return !a_id.regular && !a_id.terminal;
    if (a_id.terminal) return a.role == FileRole::output && b.role == FileRole::output;
    return true;
}

[[noreturn]] void refuse(const std::string& command, const NamedFile& earlier, const NamedFile& later) {
    if (earlier.role == FileRole::input && later.role == FileRole::input)
        throw UsageError(command + ": " + shown(earlier) + " and " + shown(later) +
                         " are one stream, which can be read once; name another file for " + later.option);
    if (earlier.role == FileRole::input || later.role == FileRole::input) {
        const NamedFile& out = earlier.role == FileRole::output ? earlier : later;
        const NamedFile& in = earlier.role == FileRole::output ? later : earlier;
        throw UsageError(command + ": " + shown(out) + " is " + shown(in) +
                         ": the input would be lost; name another file for " + out.option);
    }
    throw UsageError(command + ": " + shown(earlier) + " and " + shown(later) +
                     " are the same file; name another file for one of them");
}

}  // namespace

void check_files_apart(const std::string& command, const std::vector<NamedFile>& files) {
    std::vector<std::pair<NamedFile, FileIdentity>> seen;
    // Inputs first, so that an output onto one is named as such.
    for (FileRole role : {FileRole::input, FileRole::output}) {
        for (const NamedFile& file : files) {
            if (file.role != role || file.path.empty()) continue;
            if (role == FileRole::output) check_output_creatable(file.path);
            const auto id = identity_of(file);
            if (!id) continue;
            for (const auto& [earlier, earlier_id] : seen)
                if (clash(earlier, earlier_id, file, *id)) refuse(command, earlier, file);
            seen.push_back({file, *id});
        }
    }
}
