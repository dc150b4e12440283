// Module1: declarations of the control library's flat functions
// (all but the buzzer's three, which Module3 holds), in declaration order.
//
// Every value that crosses is a 32-bit integer by value or the address of
// one the caller owns. Only six of them are called; the rest are declared
// so that the whole interface is at hand, and are never looked up.
#pragma once

#include "declare.h"

#include <cstdint>

namespace warnpanel::module1 {

using Long = std::int32_t;

extern formrt::Module module;

extern formrt::Declared<void()> InitIoctl;
extern formrt::Declared<void()> EndIoctl;
extern formrt::Declared<Long(Long *)> GetDrvHandle;
extern formrt::Declared<Long(Long *, Long *)> GetDrvVersion;
extern formrt::Declared<Long(Long, Long *)> GetMonitorSetup;
extern formrt::Declared<Long(Long, Long *, Long *)> GetVoltParam;
extern formrt::Declared<Long(Long, Long *)> GetCurrentVolt;
extern formrt::Declared<Long(Long, Long *)> GetFanParam;
extern formrt::Declared<Long(Long, Long *)> GetCurrentFan;
extern formrt::Declared<Long(Long, Long *)> GetTempParam;
extern formrt::Declared<Long(Long, Long *)> GetCurrentTemp;
extern formrt::Declared<Long(Long)> SetWdtCounter;
extern formrt::Declared<Long(Long *)> GetWdtCounter;
extern formrt::Declared<Long(Long, Long)> SetWdtMask;
extern formrt::Declared<Long(Long, Long *)> GetWdtMask;
extern formrt::Declared<Long()> StartWdt;
extern formrt::Declared<Long()> StopWdt;
extern formrt::Declared<Long()> RestartWdt;
extern formrt::Declared<Long(Long *)> RunningWdt;
extern formrt::Declared<Long(Long, Long)> SetWarningOut;
extern formrt::Declared<Long(Long, Long *)> GetWarningOut;
extern formrt::Declared<Long(Long, Long *)> GetUniversalIn;
extern formrt::Declared<Long(Long)> ClearUniversalIn;
extern formrt::Declared<Long(Long, Long)> SetUniversalInMask;
extern formrt::Declared<Long(Long, Long *)> GetUniversalInMask;
extern formrt::Declared<Long(Long)> SetResetMask;
extern formrt::Declared<Long(Long *)> GetResetMask;
extern formrt::Declared<Long(Long)> SetIdeErr;
extern formrt::Declared<Long(Long *)> GetIdeErr;
extern formrt::Declared<Long(Long, Long *)> GetIdeErrHard;
extern formrt::Declared<Long(Long, Long *)> GetEvent;
extern formrt::Declared<Long(Long)> ClearEvent;
extern formrt::Declared<Long()> CloseDrvHandle;
extern formrt::Declared<Long(Long *)> GetWdtTimeout;
extern formrt::Declared<Long()> ClearWdtTimeout;
extern formrt::Declared<Long(Long)> SetWarningDOUT;
extern formrt::Declared<Long(Long *)> GetWarningDOUT;

} // namespace warnpanel::module1
