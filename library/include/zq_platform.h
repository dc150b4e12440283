/*
 * The platform boundary of the control library.
 *
 * The library reaches the monitor driver through five kernel functions:
 * CreateFileA, DeviceIoControl, CloseHandle, GetLastError and Sleep, and
 * their handle and flag types. On Windows they are the system's own, from
 * KERNEL32 (the Visual C++ flavour declares them itself: it is built without
 * a Windows SDK). The native build of the same sources declares them itself, and
 * each test program links a fake kernel that defines them.
 *
 * This is the one place that knows which platform it is built for.
 */
#ifndef ZQ_PLATFORM_H
#define ZQ_PLATFORM_H

#if defined(_WIN32) && !defined(_MSC_VER) /* MinGW: the system's headers */
#include <windows.h>
#include <winioctl.h>
#elif defined(_WIN32) /* the Visual C++ ABI, also with no Windows SDK at hand */
/* The types this interface uses, spelled as <windows.h> spells them, so
 * that it may come before or after these headers. */
#ifndef _WINDEF_
typedef unsigned long DWORD;
typedef void *HANDLE;
typedef void *LPVOID;
typedef struct _OVERLAPPED *LPOVERLAPPED;
#endif
#ifdef ZQ_IOC_BUILD
#include "zq_kernel_msvc.h" /* the kernel functions the library calls */
#endif
#endif

#ifdef _WIN32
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
