// Text from outside (zqmon.toml, the rules file, the ack queue, a request)
// on its way to a terminal, a log or a one-line refusal: a control
// character there could end the line early, move the cursor, recolour the
// screen or reorder what follows, so each is shown as an escape instead.
#pragma once

#include <cstddef>
#include <string>

namespace zqmon {

// The text with every control character written out: \n, \r, \t; other
// C0 bytes and DEL as \xHH; C1 controls (U+0080..U+009F) and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A..U+202E,
// U+2066..U+2069) as \uHHHH; a byte that is not UTF-8 as \xHH. Everything
// else, the backslash included, is kept as it is.
std::string escape_text(const std::string &text);

// The same, for a text that may end in one newline (a log line, an
// error line), which is kept.
std::string escape_line(const std::string &line);

// The offset of the first character escape_text would escape, or npos.
std::size_t first_control(const std::string &text);

} // namespace zqmon
