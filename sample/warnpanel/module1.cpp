/*
 * Defines the functions of ZQ_Ioc.dll as global objects that are called like ordinary functions.
 * Constructing one only records it in the module and in the registry; the first call through it
 * loads the library and looks up the entry. All of them name the same file, so they share one
 * library handle, while each keeps its own address.
 */
#include "module1.h"

namespace warnpanel::module1 {

// Must stay above the declarations: globals of one source file are constructed in order, and each
// declaration adds itself to this list.
formrt::Module module("Module1");

// The load handler calls this first, so a missing library raises its error here and the program
// ends before the form is shown.
formrt::Declared<void()> InitIoctl(module, "ZQ_Ioc.dll", "InitIoctl");
formrt::Declared<void()> EndIoctl(module, "ZQ_Ioc.dll", "EndIoctl");
// The signature in the template argument is what the address is cast to. It must match the
// library's function, since neither compiler nor loader compares them; under 32-bit stdcall a
// wrong parameter list unbalances the stack.
formrt::Declared<Long(Long *)> GetDrvHandle(module, "ZQ_Ioc.dll", "GetDrvHandle");
formrt::Declared<Long(Long *, Long *)> GetDrvVersion(module, "ZQ_Ioc.dll", "GetDrvVersion");
formrt::Declared<Long(Long, Long *)> GetMonitorSetup(module, "ZQ_Ioc.dll", "GetMonitorSetup");
formrt::Declared<Long(Long, Long *, Long *)> GetVoltParam(module, "ZQ_Ioc.dll", "GetVoltParam");
formrt::Declared<Long(Long, Long *)> GetCurrentVolt(module, "ZQ_Ioc.dll", "GetCurrentVolt");
formrt::Declared<Long(Long, Long *)> GetFanParam(module, "ZQ_Ioc.dll", "GetFanParam");
formrt::Declared<Long(Long, Long *)> GetCurrentFan(module, "ZQ_Ioc.dll", "GetCurrentFan");
formrt::Declared<Long(Long, Long *)> GetTempParam(module, "ZQ_Ioc.dll", "GetTempParam");
formrt::Declared<Long(Long, Long *)> GetCurrentTemp(module, "ZQ_Ioc.dll", "GetCurrentTemp");
formrt::Declared<Long(Long)> SetWdtCounter(module, "ZQ_Ioc.dll", "SetWdtCounter");
formrt::Declared<Long(Long *)> GetWdtCounter(module, "ZQ_Ioc.dll", "GetWdtCounter");
formrt::Declared<Long(Long, Long)> SetWdtMask(module, "ZQ_Ioc.dll", "SetWdtMask");
formrt::Declared<Long(Long, Long *)> GetWdtMask(module, "ZQ_Ioc.dll", "GetWdtMask");
formrt::Declared<Long()> StartWdt(module, "ZQ_Ioc.dll", "StartWdt");
formrt::Declared<Long()> StopWdt(module, "ZQ_Ioc.dll", "StopWdt");
formrt::Declared<Long()> RestartWdt(module, "ZQ_Ioc.dll", "RestartWdt");
formrt::Declared<Long(Long *)> RunningWdt(module, "ZQ_Ioc.dll", "RunningWdt");
// Takes two values, unlike the similarly named SetWarningDOUT below, which takes one.
formrt::Declared<Long(Long, Long)> SetWarningOut(module, "ZQ_Ioc.dll", "SetWarningOut");
formrt::Declared<Long(Long, Long *)> GetWarningOut(module, "ZQ_Ioc.dll", "GetWarningOut");
formrt::Declared<Long(Long, Long *)> GetUniversalIn(module, "ZQ_Ioc.dll", "GetUniversalIn");
formrt::Declared<Long(Long)> ClearUniversalIn(module, "ZQ_Ioc.dll", "ClearUniversalIn");
formrt::Declared<Long(Long, Long)> SetUniversalInMask(module, "ZQ_Ioc.dll", "SetUniversalInMask");
formrt::Declared<Long(Long, Long *)> GetUniversalInMask(module, "ZQ_Ioc.dll", "GetUniversalInMask");
formrt::Declared<Long(Long)> SetResetMask(module, "ZQ_Ioc.dll", "SetResetMask");
formrt::Declared<Long(Long *)> GetResetMask(module, "ZQ_Ioc.dll", "GetResetMask");
formrt::Declared<Long(Long)> SetIdeErr(module, "ZQ_Ioc.dll", "SetIdeErr");
formrt::Declared<Long(Long *)> GetIdeErr(module, "ZQ_Ioc.dll", "GetIdeErr");
formrt::Declared<Long(Long, Long *)> GetIdeErrHard(module, "ZQ_Ioc.dll", "GetIdeErrHard");
formrt::Declared<Long(Long, Long *)> GetEvent(module, "ZQ_Ioc.dll", "GetEvent");
formrt::Declared<Long(Long)> ClearEvent(module, "ZQ_Ioc.dll", "ClearEvent");
// The unload handler calls this before EndIoctl, the reverse of the order at load.
formrt::Declared<Long()> CloseDrvHandle(module, "ZQ_Ioc.dll", "CloseDrvHandle");
formrt::Declared<Long(Long *)> GetWdtTimeout(module, "ZQ_Ioc.dll", "GetWdtTimeout");
formrt::Declared<Long()> ClearWdtTimeout(module, "ZQ_Ioc.dll", "ClearWdtTimeout");
// The form passes 1 for on and 0 for off, and takes any nonzero result as TRUE.
formrt::Declared<Long(Long)> SetWarningDOUT(module, "ZQ_Ioc.dll", "SetWarningDOUT");
formrt::Declared<Long(Long *)> GetWarningDOUT(module, "ZQ_Ioc.dll", "GetWarningDOUT");

} // namespace warnpanel::module1
