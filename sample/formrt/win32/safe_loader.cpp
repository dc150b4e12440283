/*
 * Supplies library handles and function addresses to the declarations. A load first lets the
 * system search the permitted folders by flag, and falls back to full paths built here where those
 * flags are rejected.
 */
#include "safe_loader.h"

#include <windows.h>

#include <string>

namespace formrt::win32 {

namespace {

std::string folder_of_program() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so it counts as a failure too.
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    std::string folder(path, n);
    // Keeps the trailing separator, so the file name can be appended directly.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string system_folder() {
    char path[MAX_PATH];
    UINT n = GetSystemDirectoryA(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    return std::string(path, n) + "\\";
}

HMODULE load_from(const std::string &folder, const std::string &library) {
    // Without a folder the bare name would be left, and with it the default search.
    if (folder.empty())
        return nullptr;
    // The library's own imports are then searched from its folder, not from
    // the current directory.
    return LoadLibraryExA((folder + library).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

} // namespace

void *SafeLoader::load(const std::string &library) {
    HMODULE h = LoadLibraryExA(library.c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Systems without the search flags reject them; name the folders instead.
    if (!h && GetLastError() == ERROR_INVALID_PARAMETER) {
        h = load_from(folder_of_program(), library);
        if (!h)
            h = load_from(system_folder(), library);
    }
    return reinterpret_cast<void *>(h);
}

void *SafeLoader::find(void *library, const std::string &function) {
    return reinterpret_cast<void *>(
        GetProcAddress(static_cast<HMODULE>(library), function.c_str()));
}

} // namespace formrt::win32
