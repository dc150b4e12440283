// Win32Host, the keepalive's side: its file in the state folder
// (%ProgramData%\zqmon\keepalive.json), and the time this boot began.
#include "os/platform.h"
#include "print/keepalive.h"
#include "win32/win32.h"

namespace zqmon {

bool Win32Host::write_keepalive_file(const std::string &text, std::string &error) {
    const std::string dir = rules_folder();
    DWORD code = 0;
    if (dir.empty() || !make_folder(widen(dir), code)) {
        error = dir.empty() ? "no ProgramData folder" : system_error(code);
        return false;
    }
    return replace_file(dir, keepalive_file_name, text, error);
}

bool Win32Host::read_keepalive_file(std::string &text) {
    const std::string dir = rules_folder();
    std::string error;
    return !dir.empty() && read_text_file(join_path(dir, keepalive_file_name), text, error);
}

std::int64_t Win32Host::boot_time() {
    return unix_now() - std::int64_t(GetTickCount64() / 1000);
}

} // namespace zqmon
