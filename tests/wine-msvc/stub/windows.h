/* Stands in for the SDK's <windows.h>, which is not on this machine: the
 * guard macro and the declarations of the types the public headers also
 * declare, exactly as the SDK spells them (windef.h, winnt.h,
 * minwinbase.h). A public header that declared one of them differently
 * would fail to compile after it. */
#ifndef _WINDEF_
#define _WINDEF_
typedef unsigned long DWORD;
typedef void *PVOID;
typedef PVOID HANDLE;
typedef void *LPVOID;
typedef struct _OVERLAPPED {
    unsigned long Internal, InternalHigh, Offset, OffsetHigh;
    HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;
typedef long LONG_PTR;
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#endif
