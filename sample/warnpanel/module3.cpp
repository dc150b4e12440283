/*
 * Binds the three internal buzzer functions to their exports in ZQ_Ioc.dll, each declaration
 * registering under this file's one module object.
 */
#include "module3.h"

namespace warnpanel::module3 {

formrt::Module module("Module3");

formrt::Declared<Long(Long, Long)> StartInsideBuzzer(module, "ZQ_Ioc.dll", "StartInsideBuzzer");
formrt::Declared<Long()> StopInsideBuzzer(module, "ZQ_Ioc.dll", "StopInsideBuzzer");
formrt::Declared<Long(Long *)> ChkInsideBuzzer(module, "ZQ_Ioc.dll", "ChkInsideBuzzer");

} // namespace warnpanel::module3
