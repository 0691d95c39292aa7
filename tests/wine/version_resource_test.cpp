// Reads the plug-in's version resource as the file's properties show it: the
// fixed file and product versions and the strings of its first translation
// carry the project version this program was built with.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/wine/wine_check.h"
#include "varnelo_version.h"

namespace {

std::string version_text(DWORD most, DWORD least) {
    return std::to_string(HIWORD(most)) + "." + std::to_string(LOWORD(most)) + "." + std::to_string(HIWORD(least)) +
           "." + std::to_string(LOWORD(least));
}

// A value of the string table `table` ("\StringFileInfo\040904b0\"), or "" when it is missing.
std::string string_value(std::vector<char>& data, const std::string& table, const char* name) {
    // VerQueryValueA points value into `data` itself, so `data` must outlive the pointer; here the
    // text is copied out before returning.
    void* value = nullptr;
    UINT chars = 0;
    const std::string key = table + name;
    // A zero length is treated like a missing key, and the copy below stops at the first NUL.
    if (!VerQueryValueA(data.data(), key.c_str(), &value, &chars) || !value || chars == 0) return "";
    return std::string(static_cast<const char*>(value));
}

void check_fixed_info(std::vector<char>& data) {
    void* value = nullptr;
    UINT bytes = 0;
    // The root key "\\" yields the fixed block; check returns its own result, so a missing or
    // short block gives one FAIL and skips the reads through `fixed`.
    if (!check(VerQueryValueA(data.data(), "\\", &value, &bytes) && bytes >= sizeof(VS_FIXEDFILEINFO),
               "the fixed file information is present"))
        return;
    const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const std::string want = std::string(VARNELO_VERSION) + ".0";
    check(fixed->dwSignature == 0xFEEF04BDu, "its signature is 0xFEEF04BD");
    const std::string file_version = version_text(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
    check(file_version == want, "file version " + file_version + ", want " + want);
    const std::string product_version = version_text(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    check(product_version == want, "product version " + product_version + ", want " + want);
    check(fixed->dwFileType == VFT_DLL, "the file type is a DLL");
}

void check_strings(std::vector<char>& data) {
    void* value = nullptr;
    UINT bytes = 0;
    // Each translation is a pair of WORDs, language then code page; at least 4 bytes means one
    // pair exists, and only the first is used.
    if (!check(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", &value, &bytes) && bytes >= 4,
               "a translation is listed"))
        return;
    const WORD* translation = static_cast<const WORD*>(value);
    char table[64];
    // Four lowercase hex digits each: language 0x0409 with code page 0x04b0 gives
    // "\StringFileInfo\040904b0\".
    std::snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

    const struct {
        const char* name;
        std::string want;
    } exact[] = {
        {"FileVersion", VARNELO_VERSION},
        {"ProductVersion", VARNELO_VERSION},
        {"ProductName", "Varnelo"},
        {"OriginalFilename", "varnelo.auf"},
    };
    for (const auto& e : exact) {
        const std::string got = string_value(data, table, e.name);
        check(got == e.want, std::string(e.name) + " is \"" + got + "\", want \"" + e.want + "\"");
    }
    const std::string description = string_value(data, table, "FileDescription");
    check(description.find("24 fps") != std::string::npos,
          "FileDescription tells what it does: \"" + description + "\"");
    const std::string copyright = string_value(data, table, "LegalCopyright");
    check(copyright.find("MIT") != std::string::npos, "LegalCopyright names the licence: \"" + copyright + "\"");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = plugin_path(argc, argv);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    // A size of 0 leaves nothing to read, so the run ends here with the failures counted so far.
    if (!check(size > 0, "version resource of " + path)) return check_exit_status();
    std::vector<char> data(size);
    if (!check(GetFileVersionInfoA(path.c_str(), 0, size, data.data()) != 0, "GetFileVersionInfo"))
        return check_exit_status();
    // Both groups run even when the first fails; every check adds to the count that
    // check_exit_status turns into exit status 1.
    check_fixed_info(data);
    check_strings(data);
    return check_exit_status();
}
