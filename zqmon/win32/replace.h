// Replaces a file whole: readers of the folder see the old file or the new
// one, never a part.
#pragma once

#include <string>

namespace zqmon {

// Writes DIR\NAME through a temporary file in DIR; on failure removes the
// temporary file and fills error with the system's reason.
bool replace_file(const std::string &dir, const char *name, const std::string &text,
                  std::string &error);

// DIR\NAME as the user wrote DIR.
std::string join_path(const std::string &dir, const char *name);

// The system's text for an error code, with the code: "Access is denied. (error 5)".
std::string system_error(unsigned long code);

// UTF-8 to the system's wide strings.
std::wstring widen(const std::string &text);

} // namespace zqmon
