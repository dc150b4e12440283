// Module3: declarations of the control library's flat functions
// (the internal buzzer).
#pragma once

#include "declare.h"

#include <cstdint>

namespace warnpanel::module3 {

using Long = std::int32_t;

extern formrt::Module module;

extern formrt::Declared<Long(Long, Long)> StartInsideBuzzer;
extern formrt::Declared<Long()> StopInsideBuzzer;
extern formrt::Declared<Long(Long *)> ChkInsideBuzzer;

} // namespace warnpanel::module3
