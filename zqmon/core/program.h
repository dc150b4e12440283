// What kind of program a rule's command names, by its file name alone.
#pragma once

#include <string>

namespace zqmon {

// A .bat or .cmd file (in any case, with the trailing dots, spaces and
// ":$DATA" stream name that Windows drops): Windows starts these through
// cmd.exe, which parses the arguments again as a shell line, so & | < > ^
// % and quotes in them would run commands of their own.
bool is_batch_file(const std::string &program);

} // namespace zqmon
