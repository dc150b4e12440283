// Where zqmon's text goes. The printers build UTF-8 strings; a console
// writes them, and says whether it can show the degree sign.
#pragma once

#include <string>

namespace zqmon {

class Console {
public:
    virtual ~Console() = default;
    // "°C" shows correctly here; else temperatures print with a plain "C".
    virtual bool shows_degree() const = 0;
    virtual void out(const std::string &utf8) = 0;
    // One error line, without the "zqmon: " and the newline.
    virtual void err(const std::string &line) = 0;
    // Flushes the output; false when it could not all be written.
    virtual bool finish() = 0;
};

} // namespace zqmon
