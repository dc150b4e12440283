// A fake of the five kernel functions for the native tests.
//
// It records every call the library makes and answers each request from a
// script: a queue of outcomes consumed one per DeviceIoControl attempt, then
// a dispatcher (for round trips against the simulated board), then a default
// success. Sleep records its duration and returns at once, so a driver that
// stays busy for 1000 attempts costs nothing.
#pragma once

#include "zq_platform.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fake {

using Bytes = std::vector<uint8_t>;

struct OpenCall {
    std::string name;
    DWORD access;
    DWORD share;
    bool security_null;
    DWORD disposition;
    DWORD flags;
    bool template_null;
};

// One DeviceIoControl attempt as the kernel saw it.
struct Request {
    HANDLE handle;
    DWORD code;
    Bytes in; // copy of the input bytes (empty when the pointer is null)
    bool in_null;
    DWORD in_size;
    bool out_null;
    DWORD out_size;
    bool bytes_returned_given;
    bool overlapped_null;
};

// Outcome of one attempt. On failure nothing is written to the reply buffer,
// as with the real kernel.
struct Outcome {
    BOOL result = 1;
    Bytes reply;     // copied into the output buffer on success (at most out_size)
    DWORD error = 0; // last error when result is 0
};

// Answers a request the script does not cover: returns the result, fills
// out (of the request's out_size) and sets *error on failure.
using Dispatcher = std::function<BOOL(const Request &, uint8_t *out, DWORD *error)>;

class Kernel {
public:
    static Kernel &get();

    // Forget every record and script; the next open succeeds with handle().
    void reset();

    // Scripts for CreateFileA and CloseHandle.
    void open_returns(HANDLE handle);
    void open_fails(DWORD error = 2);
    void close_returns(BOOL result);

    // Scripts for DeviceIoControl, consumed one per attempt in order.
    void reply(BOOL result, Bytes bytes = {});
    void fail(DWORD error);
    void busy(int times); // ERROR_BUSY failures, then whatever follows
    void busy_forever();  // every attempt answers busy
    void dispatch_to(Dispatcher dispatcher);

    // What the library did.
    std::vector<OpenCall> opens;
    std::vector<Request> requests;
    std::vector<HANDLE> closes;
    std::vector<DWORD> sleeps;

    static HANDLE handle() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x1234)); }

    // Implementation of the kernel functions.
    HANDLE do_open(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
    BOOL do_ioctl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                  DWORD *bytes_returned, LPOVERLAPPED overlapped);
    BOOL do_close(HANDLE handle);
    DWORD last_error = 0;

private:
    HANDLE open_handle_ = handle();
    DWORD open_error_ = 0;
    BOOL close_result_ = 1;
    bool busy_forever_ = false;
    std::deque<Outcome> script_;
    Dispatcher dispatcher_;
};

} // namespace fake
