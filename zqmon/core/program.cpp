/*
 * Judges a path from its text alone, without touching the disk: the last component, cut at a
 * colon, stripped and lowercased, is compared with two suffixes.
 */
#include "core/program.h"

#include <cctype>

namespace zqmon {

bool is_batch_file(const std::string &program) {
    std::string name = program.substr(program.find_last_of("\\/") + 1);
    name = name.substr(0, name.find(':'));
    // Comes after the stream cut, which can expose such endings: "Run.BAT. :x" becomes "Run.BAT.
    // ", then "Run.BAT".
    while (!name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    for (char &c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    auto ends = [&](const char *suffix) {
        const std::string s = suffix;
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return ends(".bat") || ends(".cmd");
}

} // namespace zqmon
