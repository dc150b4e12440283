/*
 * The platform boundary of the control library.
 *
 * The library reaches the monitor driver through five kernel functions:
 * CreateFileA, DeviceIoControl, CloseHandle, GetLastError and Sleep, and
 * their handle and flag types. On Windows they are the system's own, from
 * KERNEL32. The native build of the same sources declares them itself, and
 * each test program links a fake kernel that defines them.
 *
 * This is the one place that knows which platform it is built for.
 */
#ifndef ZQ_PLATFORM_H
#define ZQ_PLATFORM_H

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

/* The flat functions use the standard Windows calling convention, in which
 * the callee removes its arguments. Callers that bind them by name declare
 * them that way, so the declaration and the definition must agree. */
#define ZQ_CALL __stdcall

#if defined(ZQ_IOC_BUILD)
#define ZQ_CLASS_API __declspec(dllexport)
#define ZQ_FLAT_API /* exported by name through the module definition */
#elif defined(ZQ_IOC_STATIC)
#define ZQ_CLASS_API
#define ZQ_FLAT_API
#else
#define ZQ_CLASS_API __declspec(dllimport)
#define ZQ_FLAT_API __declspec(dllimport)
#endif

#else /* native build: the fake kernel of the tests stands in for Windows */
#include "zq_native_kernel.h"
#define ZQ_CALL
#define ZQ_CLASS_API
#define ZQ_FLAT_API
#endif

#endif
