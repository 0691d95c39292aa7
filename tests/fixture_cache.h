// Fixture files made with FFmpeg, made once per build of the tests instead
// of once per test process: the first process that needs them makes them
// and keeps a copy in the build tree; the others copy that.  The
// copies are keyed by this test program (its size and time: any rebuild
// makes them again) and by what `ffmpeg -version` says, so a changed maker
// or a changed FFmpeg never meets files made by the old one.  Processes
// making the same files wait for each other on a lock file.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// The regular files of `from` copied into `to`; false when one could not be.
inline bool copy_directory_files(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(from, error)) {
        if (!entry.is_regular_file()) continue;
        std::filesystem::copy_file(entry.path(), to / entry.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing, error);
        if (error) return false;
    }
    return !error;
}

namespace fixture_cache_detail {

inline std::uint64_t mix(std::uint64_t hash, const std::string& bytes) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

inline std::string program_output(const char* command) {
    std::string text;
    if (FILE* p = popen(command, "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
        pclose(p);
    }
    return text;
}

// The key of this build's fixtures: the test program and the ffmpeg that makes them.
inline std::string build_key() {
    static const std::string key = [] {
        struct stat self {};
        std::string identity = "no program";
        if (stat("/proc/self/exe", &self) == 0)
            identity = std::to_string(self.st_size) + " " + std::to_string(self.st_mtim.tv_sec) + "." +
                       std::to_string(self.st_mtim.tv_nsec);
        const std::uint64_t hash = mix(mix(14695981039346656037ull, identity), program_output("ffmpeg -version 2>&1"));
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        return std::string(hex);
    }();
    return key;
}

// An exclusive lock on a file, held for the scope.
class FileLock {
public:
    explicit FileLock(const std::string& path) : fd_(open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~FileLock() {
        if (fd_ >= 0) close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

// The directory of this build's fixtures under `root`, the copies of other
// builds removed.
inline std::filesystem::path key_directory(const std::filesystem::path& root) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    const std::filesystem::path dir = root / build_key();
    const FileLock lock((root / "lock").string());
    if (!std::filesystem::exists(dir, error)) {
        for (const auto& entry : std::filesystem::directory_iterator(root, error))
            if (entry.is_directory()) std::filesystem::remove_all(entry.path(), error);
        std::filesystem::create_directory(dir, error);
    }
    return dir;
}

}  // namespace fixture_cache_detail

// Fills `dir` with the fixture files called `name` (a suite's, or one
// recording with what it is made from): `make` writes them there
// (true when it could), unless an earlier process of this build made them,
// whose files are copied instead.  What `dir` holds after a successful
// `make` is kept for the next processes; a failed one keeps nothing.
// Without a cache directory (VARNELO_FIXTURE_CACHE) every process makes its
// own.
inline bool make_fixtures_once(const std::string& name, const std::string& dir, const std::function<bool()>& make) {
#ifdef VARNELO_FIXTURE_CACHE
    namespace fs = std::filesystem;
    using namespace fixture_cache_detail;
    const fs::path keyed = key_directory(VARNELO_FIXTURE_CACHE);
    const fs::path kept = keyed / name;
    const FileLock lock((keyed / (name + ".lock")).string());
    std::error_code error;
    if (!lock.held()) return make();
    if (fs::is_directory(kept, error)) return copy_directory_files(kept, dir);
    if (!make()) return false;
    const fs::path partial = keyed / (name + ".partial");
    fs::remove_all(partial, error);
    if (fs::create_directory(partial, error) && copy_directory_files(dir, partial)) fs::rename(partial, kept, error);
    fs::remove_all(partial, error);
    return true;
#else
    (void)name;
    (void)dir;
    return make();
#endif
}

// The one fixture file `path`, written by `make` (given the path to write
// to) and kept under `name` like make_fixtures_once's: it is made in a
// directory of its own, so that nothing else beside `path` is kept.
inline bool make_fixture_file_once(const std::string& name, const std::string& path,
                                   const std::function<bool(const std::string&)>& make) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "varnelo-fixture-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return false;
    const fs::path alone = pattern;
    const fs::path file = alone / fs::path(path).filename();
    std::error_code error;
    const bool made = make_fixtures_once(name, alone.string(), [&] { return make(file.string()); }) &&
                      fs::copy_file(file, path, fs::copy_options::overwrite_existing, error);
    fs::remove_all(alone, error);
    return made && !error;
}
