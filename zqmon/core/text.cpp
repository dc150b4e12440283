/*
 * Makes untrusted text printable by walking it one code point at a time. decode reports the code
 * point and its byte length, is_control classifies it, and escape_text copies or rewrites it.
 * first_control runs the same two tests, so it stops exactly where escape_text would first change
 * something.
 */
#include "core/text.h"

namespace zqmon {

namespace {

const char hex[] = "0123456789abcdef";

// The code point at text[at] and its length in bytes; length 0 for a byte
// that does not start a well-formed UTF-8 sequence.
unsigned decode(const std::string &text, std::size_t at, std::size_t &length) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    length = 0;
    if (c < 0x80) {
        length = 1;
        return c;
    }
    std::size_t n;
    unsigned cp, min;
    // min is the smallest code point that needs this many bytes; the check after the loop uses it
    // to refuse overlong forms. The bytes c0 8a would decode to 0x0a, below 0x80, and so cannot
    // pass as a newline.
    if ((c & 0xe0) == 0xc0) {
        n = 2, cp = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        n = 3, cp = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // The sequence must fit in the text before its continuation bytes are read.
    if (at + n > text.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const unsigned char d = static_cast<unsigned char>(text[at + i]);
        if ((d & 0xc0) != 0x80)
            return 0;
        cp = cp << 6 | (d & 0x3f);
    }
    // Surrogates and values above U+10FFFF are not valid UTF-8 either.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    length = n;
    return cp;
}

bool is_control(unsigned cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x061c || cp == 0x200e ||
           cp == 0x200f || (cp >= 0x202a && cp <= 0x202e) || (cp >= 0x2066 && cp <= 0x2069);
}

void escape_byte(std::string &out, unsigned char b) {
    out += "\\x";
    out += hex[b >> 4];
    out += hex[b & 15];
}

} // namespace

std::size_t first_control(const std::string &text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n;
        const unsigned cp = decode(text, at, n);
        if (n == 0 || is_control(cp))
            return at;
        at += n;
    }
    return std::string::npos;
}

std::string escape_text(const std::string &text) {
    // Text with nothing to escape is returned unchanged, without building a second string.
    if (first_control(text) == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size() + 16);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t n;
        const unsigned cp = decode(text, at, n);
        if (n == 0) {
            escape_byte(out, static_cast<unsigned char>(text[at]));
            // Skips one byte only, so the next byte is tried as a start of its own and valid text
            // after a bad byte survives.
            ++at;
            continue;
        }
        if (!is_control(cp)) {
            out.append(text, at, n);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp <= 0x7f) {
            escape_byte(out, static_cast<unsigned char>(cp));
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(cp >> shift) & 15];
        }
        at += n;
    }
    return out;
}

std::string escape_line(const std::string &line) {
    // Takes the final newline off before escaping, or it would come out as "\n" in letters;
    // earlier newlines are still escaped.
    if (!line.empty() && line.back() == '\n')
        return escape_text(line.substr(0, line.size() - 1)) + "\n";
    return escape_text(line);
}

} // namespace zqmon
