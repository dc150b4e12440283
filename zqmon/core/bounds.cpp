/*
 * Scans TOML and JSON text character by character to measure its nesting before a parser builds a
 * tree from it. The TOML scan tracks whether it stands in a table header, a key or a value,
 * because a dot adds a level in the first two but not in a number such as 1.5. skip_string steps
 * over quoted text there, so brackets and dots inside it do not count. Neither scan judges syntax:
 * true means that no broken bound was seen.
 */
#include "core/bounds.h"

#include <algorithm>
#include <vector>

namespace zqmon {

namespace {

// Steps over text from at to the end of the string starting there (its
// quotes included), counting the lines it spans; false when it never ends.
bool skip_string(const std::string &text, std::size_t &at, int &line, std::size_t &line_start) {
    // text[at] must be the opening quote. An empty string "" is not taken for a triple quote,
    // since the third character differs; its second quote then closes it in the loop.
    const char quote = text[at];
    const bool basic = quote == '"';
    const bool multi = text.compare(at, 3, std::string(3, quote)) == 0;
    at += multi ? 3 : 1;
    while (at < text.size()) {
        const char c = text[at];
        // Only double-quoted strings have escapes: in 'C:\' the backslash is plain text and the
        // next quote ends the string.
        if (basic && c == '\\') {
            at += 2;
            continue;
        }
        if (c == '\n') {
            if (!multi)
                return false;
            ++line;
            line_start = at + 1;
        }
        if (c == quote && (!multi || text.compare(at, 3, std::string(3, quote)) == 0)) {
            at += multi ? 3 : 1;
            return true;
        }
        ++at;
    }
    return false;
}

} // namespace

bool toml_within_bounds(const std::string &text, BoundProblem &problem) {
    int line = 1;
    std::size_t line_start = 0;
    auto fail = [&](std::size_t at, const std::string &what) {
        problem.line = line;
        problem.column = int(at - line_start) + 1;
        problem.what = what;
        return false;
    };
    if (text.size() > config_max_bytes)
        return fail(0, "larger than " + std::to_string(config_max_bytes / 1024) + " KiB");
    if (std::count(text.begin(), text.end(), '\n') > config_max_lines) {
        problem.line = config_max_lines + 1;
        problem.column = 1;
        problem.what = "longer than " + std::to_string(config_max_lines) + " lines";
        return false;
    }
    const std::string too_deep =
        "nested more than " + std::to_string(config_max_depth) +
        " levels deep (tables, dotted keys, arrays and inline tables together)";

    // Open arrays ('[') and inline tables ('{') of the value being read,
    // each with the dotted parts of its current key.
    std::vector<char> open;
    std::vector<int> open_keys;
    int header = 0;  // levels of the current [table] header
    int top_key = 0; // dotted parts of the line's key beyond its first
    // After [a.b], the line c.d = [[1]] takes depth from 2 to 3 at the dot, then to 4 and 5 at the
    // brackets. Closing them gives back their levels, and the newline returns depth to header, 2.
    int depth = 0;   // levels at this point
    bool in_key = true, line_begins = true, in_header = false;
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            line_start = at + 1;
            ++at;
            if (open.empty()) {
                in_key = line_begins = true;
                in_header = false;
                top_key = 0;
                depth = header;
            }
            continue;
        }
        if (c == '#') {
            while (at < text.size() && text[at] != '\n')
                ++at;
            continue;
        }
        if (c == '"' || c == '\'') {
            line_begins = false;
            if (!skip_string(text, at, line, line_start))
                return true; // the parser reports the unfinished string
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++at;
            continue;
        }
        // A line within an open array may start with '[' too, but that is a nested array. '[['
        // counts as one level; the second ']' that ends it falls to the key branch, which passes
        // over it.
        if (line_begins && c == '[' && open.empty()) {
            in_header = true;
            header = depth = 1;
            line_begins = false;
            at += text.compare(at, 2, "[[") == 0 ? 2 : 1;
            continue;
        }
        line_begins = false;
        if (in_header) {
            if (c == '.' && ++header > config_max_depth)
                return fail(at, too_deep);
            if (c == ']')
                in_header = false, depth = header;
            ++at;
            continue;
        }
        if (in_key) {
            if (c == '.') {
                ++(open.empty() ? top_key : open_keys.back());
                if (++depth + 1 > config_max_depth)
                    return fail(at, too_deep);
            } else if (c == '=') {
                in_key = false;
            } else if (c == '}' && !open.empty() && open.back() == '{') {
                depth -= 1 + open_keys.back();
                open.pop_back();
                open_keys.pop_back();
                in_key = false;
            }
            ++at;
            continue;
        }
        if (c == '[' || c == '{') {
            open.push_back(c);
            open_keys.push_back(0);
            if (++depth + 1 > config_max_depth)
                return fail(at, too_deep);
            in_key = c == '{';
        } else if ((c == ']' || c == '}') && !open.empty()) {
            // Gives back the bracket's own level and the dots of its last key: {a.b.c = 1} added 1
            // + 2 and takes off 3. The check on open keeps a stray bracket from calling back() on
            // an empty vector.
            depth -= 1 + open_keys.back();
            open.pop_back();
            open_keys.pop_back();
        } else if (c == ',' && !open.empty() && open.back() == '{') {
            // The next key starts again from the table's own level, so the dots of {a.b = 1, c.d =
            // 2} do not add up.
            depth -= open_keys.back();
            open_keys.back() = 0;
            in_key = true;
        }
        ++at;
    }
    return true;
}

bool json_within_depth(const std::string &text, int max_depth, BoundProblem &problem) {
    int line = 1, depth = 0;
    std::size_t line_start = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
            line_start = at + 1;
        } else if (c == '"') {
            // Leaves at on the closing quote, which the outer loop's step then passes. A backslash
            // skips the character after it, so \" does not end the string.
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\')
                    ++at;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                problem.line = line;
                problem.column = int(at - line_start) + 1;
                problem.what = "nested more than " + std::to_string(max_depth) + " levels deep";
                return false;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace zqmon
