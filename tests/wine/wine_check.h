// Checks for the Windows test programs: one line per check, and the number of
// failures as the exit status.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

inline int& failed_checks() {
    static int failures = 0;
    return failures;
}

inline bool check(bool ok, const std::string& what) {
    std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
    std::fflush(stdout);
    if (!ok) ++failed_checks();
    return ok;
}

inline int check_exit_status() {
    std::printf("%d check(s) failed\n", failed_checks());
    return failed_checks() == 0 ? 0 : 1;
}

// The plug-in: the path given as the first argument, else varnelo.auf beside
// this program.
inline std::string plugin_path(int argc, char** argv) {
    if (argc > 1) return argv[1];
    char exe[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path(exe, n);
    const std::string::size_type slash = path.find_last_of("\\/");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "varnelo.auf";
}

// An export of a loaded module as a function pointer of type Fn.
template <typename Fn>
Fn exported(HMODULE module, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
