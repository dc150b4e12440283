// Loads libraries from the program's own folder and the system folders only.
//
// Loading by bare name would also search the current directory, where
// anybody who can write there could plant a library of the same name.
#pragma once

#include "declare.h"

namespace formrt::win32 {

class SafeLoader : public Loader {
public:
    void *load(const std::string &library) override;
    void *find(void *library, const std::string &function) override;
};

} // namespace formrt::win32
