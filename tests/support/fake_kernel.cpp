/*
 * Routes the C kernel entry points to one process-wide Kernel object, so that a test and the code
 * it drives share the same records and script. A test calls reset, queues its outcomes, runs the
 * code and then reads the recorded calls. Requests are recorded before an answer is chosen, so
 * refused ones show up too. Failures leave their code in last_error, where GetLastError picks it
 * up.
 */
#include "fake_kernel.h"

#include <cstring>

namespace fake {

Kernel &Kernel::get() {
    // Lives for the whole test program, so records and scripts carry over from one test to the
    // next until reset is called.
    static Kernel kernel;
    return kernel;
}

void Kernel::reset() {
    opens.clear();
    requests.clear();
    closes.clear();
    sleeps.clear();
    last_error = 0;
    open_handle_ = handle();
    open_error_ = 0;
    close_result_ = 1;
    busy_forever_ = false;
    script_.clear();
    dispatcher_ = nullptr;
}

void Kernel::open_returns(HANDLE h) {
    open_handle_ = h;
    open_error_ = 0;
}

// do_open recognises a failure by the handle value alone, so the invalid handle has to be set
// along with the error.
void Kernel::open_fails(DWORD error) {
    open_handle_ = INVALID_HANDLE_VALUE;
    open_error_ = error;
}

void Kernel::close_returns(BOOL result) {
    close_result_ = result;
}

void Kernel::reply(BOOL result, Bytes bytes) {
    script_.push_back({result, std::move(bytes), 0});
}

void Kernel::fail(DWORD error) {
    script_.push_back({0, {}, error});
}

// Each entry answers one attempt; a count of zero or less queues nothing.
void Kernel::busy(int times) {
    for (int i = 0; i < times; ++i)
        fail(ERROR_BUSY);
}

void Kernel::busy_forever() {
    busy_forever_ = true;
}

void Kernel::dispatch_to(Dispatcher dispatcher) {
    dispatcher_ = std::move(dispatcher);
}

HANDLE Kernel::do_open(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                       DWORD disposition, DWORD flags, HANDLE template_file) {
    // A null name is recorded as an empty string, since a std::string can't be built from a null
    // pointer.
    opens.push_back({name ? name : "", access, share, security == nullptr, disposition, flags,
                     template_file == nullptr});
    if (open_handle_ == INVALID_HANDLE_VALUE)
        last_error = open_error_;
    return open_handle_;
}

BOOL Kernel::do_ioctl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                      DWORD out_size, DWORD *bytes_returned, LPOVERLAPPED overlapped) {
    Request r{device,
              code,
              {},
              in == nullptr,
              in_size,
              out == nullptr,
              out_size,
              bytes_returned != nullptr,
              overlapped == nullptr};
    // The bytes are copied because the caller's buffer may be gone by the time a test looks at the
    // record.
    if (in)
        r.in.assign(static_cast<uint8_t *>(in), static_cast<uint8_t *>(in) + in_size);
    requests.push_back(r);

    // A handle the kernel never gave out (or the invalid value) is refused.
    if (device == INVALID_HANDLE_VALUE || device == nullptr) {
        // Returns before the script is touched, so a refused request uses up no queued outcome.
        last_error = 6; // invalid handle
        return 0;
    }
    // Comes before the script, so queued outcomes stay unused while this flag is set; only reset
    // clears it.
    if (busy_forever_) {
        last_error = ERROR_BUSY;
        return 0;
    }

    Outcome o;
    if (!script_.empty()) {
        o = script_.front();
        script_.pop_front();
    } else if (dispatcher_) {
        DWORD error = 0;
        // Sized to the request's output, so a successful dispatcher is reported as having returned
        // all out_size bytes, however few it filled in.
        Bytes reply(out_size);
        o.result = dispatcher_(r, reply.data(), &error);
        o.reply = std::move(reply);
        o.error = error;
    }

    if (!o.result) {
        last_error = o.error;
        return 0;
    }
    // A reply shorter than the buffer leaves the rest of it untouched: 2 bytes into a 14-byte
    // buffer change only the first 2 and report 2.
    size_t n = o.reply.size() < out_size ? o.reply.size() : out_size;
    if (out && n)
        std::memcpy(out, o.reply.data(), n);
    if (bytes_returned)
        *bytes_returned = static_cast<DWORD>(n);
    return o.result;
}

BOOL Kernel::do_close(HANDLE h) {
    closes.push_back(h);
    if (!close_result_)
        last_error = 6;
    return close_result_;
}

} // namespace fake

extern "C" {

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file) {
    return fake::Kernel::get().do_open(name, access, share, security, disposition, flags,
                                       template_file);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD in_size, LPVOID out,
                     DWORD out_size, DWORD *bytes_returned, LPOVERLAPPED overlapped) {
    return fake::Kernel::get().do_ioctl(device, code, in, in_size, out, out_size, bytes_returned,
                                        overlapped);
}

BOOL CloseHandle(HANDLE handle) {
    return fake::Kernel::get().do_close(handle);
}

DWORD GetLastError(void) {
    // Successful calls don't reset the value, so it holds the latest failure.
    return fake::Kernel::get().last_error;
}

void Sleep(DWORD milliseconds) {
    fake::Kernel::get().sleeps.push_back(milliseconds);
}
}
