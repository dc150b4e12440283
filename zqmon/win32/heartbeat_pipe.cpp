// The heartbeat pipe: \\.\pipe\zqmon-heartbeat, served by a thread of its
// own with overlapped I/O on a fixed set of instances, so that garbage, an
// oversized message, a flood of connections or a client that never speaks
// costs the watch loop nothing: the loop only reads Heartbeats once a
// round. Only SYSTEM, the Administrators and the configured local group
// may open it; remote clients are refused. The pipe never touches the
// board.
#include "watch/heartbeat.h"

#include "os/platform.h"
#include "win32/win32.h"

#include <sddl.h>

#include <vector>

namespace zqmon {

namespace {

// Instances: the clients' bound and a few for connections coming and
// going; with the stop event, within one WaitForMultipleObjects.
constexpr int instances = heartbeat_clients_max + 8;
// MAXIMUM_WAIT_OBJECTS is 64, so heartbeat_clients_max can be 55 at most: 55 + 8 instances and the
// stop event make 64 handles.
static_assert(instances + 1 <= MAXIMUM_WAIT_OBJECTS, "one wait for every instance");
// A connection that has not registered within this is closed.
constexpr int hello_within_ms = 10000;

// Turns a group's name into the text form of its SID, which is what an SDDL string takes. An empty
// result means failure, with error filled in.
std::string sid_text(const std::string &group, std::string &error) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sid_size = sizeof sid;
    wchar_t domain[256];
    DWORD domain_size = 256;
    SID_NAME_USE use;
    if (!LookupAccountNameW(nullptr, widen(group).c_str(), sid, &sid_size, domain, &domain_size,
                            &use)) {
        error = "the group " + group + " is unknown: " + system_error(GetLastError());
        return "";
    }
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) {
        error = system_error(GetLastError());
        return "";
    }
    std::string s = narrow(text);
    LocalFree(text);
    return s;
}

// Each slot goes from connecting to reading, then between writing and reading, until reset() puts
// it back to listening. Once start() has created the thread, that thread alone touches the slots
// and calls into hb_, until the destructor has waited for it; hb_ must therefore outlive this
// object.
class PipeServer : public HeartbeatServer {
public:
    PipeServer(Heartbeats &hb) : hb_(hb) {}

    // On failure this returns with whatever it has opened so far; the destructor releases it, as
    // unused slots keep INVALID_HANDLE_VALUE and null events.
    bool start(const std::string &group, std::string &error) {
        // Protected: no inherited entries. SYSTEM and the Administrators
        // in full, the group read and write; everyone else nothing.
        std::string sddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";
        if (!group.empty()) {
            std::string sid = sid_text(group, error);
            if (sid.empty())
                return false;
            // For a group with the SID S-1-5-32-545 this adds (A;;GRGW;;;S-1-5-32-545). With no
            // group configured the entry is left out and only the first two remain.
            sddl += "(A;;GRGW;;;" + sid + ")";
        }
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(widen(sddl).c_str(),
                                                                  SDDL_REVISION_1, &sd, nullptr)) {
            error = "the pipe's security: " + system_error(GetLastError());
            return false;
        }
        SECURITY_ATTRIBUTES sa = {sizeof sa, sd, FALSE};
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        for (int i = 0; i < instances; ++i) {
            Slot &s = slots_[i];
            // Manual-reset, so an event stays set until listen(), read() or write() resets it for
            // the next request. A step that started no new request without resetting it would be
            // called again at once.
            s.ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            s.pipe = CreateNamedPipeW(widen(heartbeat_pipe).c_str(),
                                      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                          (i == 0 ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
                                      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                          PIPE_REJECT_REMOTE_CLIENTS,
                                      instances, 512, 512, 0, &sa);
            if (s.pipe == INVALID_HANDLE_VALUE) {
                DWORD code = GetLastError();
                error = std::string(heartbeat_pipe) + ": " + system_error(code);
                // FILE_FLAG_FIRST_PIPE_INSTANCE makes the first creation fail with access denied
                // when the name already exists, so two servers never share the clients between
                // them.
                if (code == ERROR_ACCESS_DENIED && i == 0)
                    error += " (another keepalive serves it)";
                LocalFree(sd);
                return false;
            }
        }
        LocalFree(sd);
        security = read_back();
        for (Slot &s : slots_)
            listen(s);
        thread_ = CreateThread(nullptr, 0, &PipeServer::main, this, 0, nullptr);
        if (!thread_) {
            error = system_error(GetLastError());
            return false;
        }
        return true;
    }

    // The thread goes first, since it uses the slots and their events. Clients still registered
    // are not reported as broken here.
    ~PipeServer() override {
        if (thread_) {
            SetEvent(stop_);
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
        }
        for (Slot &s : slots_) {
            if (s.pipe != INVALID_HANDLE_VALUE) {
                CancelIo(s.pipe);
                DWORD n;
                // The system writes to ov and the buffers until a request is finished, so they may
                // not be freed before this wait returns. An idle slot has no request to wait for.
                if (s.state != Slot::idle)
                    GetOverlappedResult(s.pipe, &s.ov, &n, TRUE);
                CloseHandle(s.pipe);
            }
            if (s.ov.hEvent)
                CloseHandle(s.ov.hEvent);
        }
        if (stop_)
            CloseHandle(stop_);
    }

private:
    struct Slot {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        OVERLAPPED ov = {};
        // idle means that no request is in flight. Code that calls reset() after a request has
        // ended or failed to start sets it first, so that reset() does not cancel and wait for
        // nothing.
        enum { idle, connecting, reading, writing } state = idle;
        // One byte over the limit still fits and goes to handle(); a longer message ends the read
        // with ERROR_MORE_DATA.
        char in[heartbeat_message_max + 1];
        // Both outlive a single step: out must stay unchanged while its write is in flight, and
        // client is empty until the connection has registered.
        std::string out, client;
        bool bye = false;
        ULONGLONG since = 0; // when it connected
    };

    // The descriptor as the system keeps it on the pipe.
    std::string read_back() {
        PSECURITY_DESCRIPTOR sd = nullptr;
        DWORD need = 0;
        GetKernelObjectSecurity(slots_[0].pipe, DACL_SECURITY_INFORMATION, nullptr, 0, &need);
        std::vector<BYTE> buf(need ? need : 1);
        sd = buf.data();
        if (!need ||
            !GetKernelObjectSecurity(slots_[0].pipe, DACL_SECURITY_INFORMATION, sd, need, &need))
            return "unknown (" + system_error(GetLastError()) + ")";
        LPWSTR text = nullptr;
        if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(
                sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr))
            return "unknown (" + system_error(GetLastError()) + ")";
        std::string s = narrow(text);
        LocalFree(text);
        return s;
    }

    void listen(Slot &s) {
        s.client.clear();
        s.bye = false;
        ResetEvent(s.ov.hEvent);
        if (ConnectNamedPipe(s.pipe, &s.ov)) {
            s.state = Slot::connecting;
            SetEvent(s.ov.hEvent);
            return;
        }
        DWORD code = GetLastError();
        s.state = Slot::connecting;
        // The client got in before this call, so no request is pending and nothing would set the
        // event. Setting it by hand lets step() go on as for any other connection.
        if (code == ERROR_PIPE_CONNECTED)
            SetEvent(s.ov.hEvent);
        else if (code != ERROR_IO_PENDING)
            s.state = Slot::idle; // left out; its event stays unset
    }

    // Ends the connection and offers the instance to the next client. The cancelled request must
    // be over before listen() uses the same ov again. Only a client that registered and did not
    // say goodbye is reported as broken, and that comes before listen() clears its name.
    void reset(Slot &s) {
        if (s.state == Slot::reading || s.state == Slot::writing) {
            CancelIo(s.pipe);
            DWORD n;
            GetOverlappedResult(s.pipe, &s.ov, &n, TRUE);
        }
        if (!s.client.empty() && !s.bye)
            hb_.broken(s.client, unix_now());
        DisconnectNamedPipe(s.pipe);
        listen(s);
    }

    void read(Slot &s) {
        s.state = Slot::reading;
        ResetEvent(s.ov.hEvent);
        // A read that completes at once sets the event as well, so its result is also handled in
        // step(). ERROR_MORE_DATA counts as completed here; step() gets the same code again and
        // refuses the message there.
        if (!ReadFile(s.pipe, s.in, sizeof s.in, nullptr, &s.ov) &&
            GetLastError() != ERROR_IO_PENDING && GetLastError() != ERROR_MORE_DATA) {
            s.state = Slot::idle;
            reset(s);
        }
    }

    void write(Slot &s) {
        s.state = Slot::writing;
        ResetEvent(s.ov.hEvent);
        if (!WriteFile(s.pipe, s.out.data(), DWORD(s.out.size()), nullptr, &s.ov) &&
            GetLastError() != ERROR_IO_PENDING) {
            s.state = Slot::idle;
            reset(s);
        }
    }

    // One slot's I/O has completed.
    void step(Slot &s) {
        DWORD n = 0;
        BOOL ok = GetOverlappedResult(s.pipe, &s.ov, &n, FALSE);
        DWORD code = ok ? 0 : GetLastError();
        switch (s.state) {
        case Slot::connecting:
            // The result is not looked at: after ERROR_PIPE_CONNECTED there is no finished request
            // behind the event. A client that has left again shows up as a failed read. The clock
            // starts here and is not renewed by later messages, so sending without registering
            // gains no time.
            s.since = GetTickCount64();
            read(s);
            return;
        case Slot::reading:
            if (code == ERROR_MORE_DATA) {
                hb_.refuse("refused a message longer than " +
                           std::to_string(heartbeat_message_max) + " bytes: connection closed");
                s.state = Slot::idle;
                // A registered client leaves bye false, so reset() reports it as broken.
                s.bye = s.client.empty();
                reset(s);
                return;
            }
            if (!ok) { // the client went away
                s.state = Slot::idle;
                reset(s);
                return;
            }
            // The answer ends in a newline, which PipeClient::send() strips. The next read starts
            // only after this write has completed, so a connection has one message in work at a
            // time.
            s.out = hb_.handle(std::string(s.in, n), s.client, unix_now(), s.bye) + "\n";
            write(s);
            return;
        case Slot::writing:
            if (!ok || s.bye) {
                s.state = Slot::idle;
                reset(s);
                return;
            }
            read(s);
            return;
        case Slot::idle:
            return;
        }
    }

    void run() {
        HANDLE waits[instances + 1];
        waits[0] = stop_;
        for (int i = 0; i < instances; ++i)
            waits[i + 1] = slots_[i].ov.hEvent;
        for (;;) {
            // With several events set the lowest index is returned, so the stop goes before any
            // client. The one-second timeout keeps the check below running when no pipe is active.
            DWORD r = WaitForMultipleObjects(instances + 1, waits, FALSE, 1000);
            if (r == WAIT_OBJECT_0)
                return;
            // Index 0 is the stop event, so WAIT_OBJECT_0 + 3 belongs to slots_[2].
            if (r > WAIT_OBJECT_0 && r <= WAIT_OBJECT_0 + instances)
                step(slots_[r - WAIT_OBJECT_0 - 1]);
            // A connection that never registers gives its instance back.
            const ULONGLONG now = GetTickCount64();
            // At 10000 ms a silent connection is still kept, at 10001 ms it is due; with the
            // one-second wait it normally closes within about 11 s. Its read is still in flight,
            // so the state stays reading for reset() to cancel it.
            for (Slot &s : slots_)
                if (s.state == Slot::reading && s.client.empty() &&
                    now - s.since > ULONGLONG(hello_within_ms)) {
                    hb_.refuse("closed a connection that did not say hello within " +
                               std::to_string(hello_within_ms / 1000) + " s");
                    reset(s);
                }
        }
    }

    static DWORD WINAPI main(void *self) {
        static_cast<PipeServer *>(self)->run();
        return 0;
    }

    Heartbeats &hb_;
    Slot slots_[instances];
    HANDLE stop_ = nullptr, thread_ = nullptr;
};

// Owns the handle it is given. Each send() is one message out and one answer back, and blocks
// until the answer is there.
class PipeClient : public HeartbeatConnection {
public:
    explicit PipeClient(HANDLE h) : h_(h) {}
    ~PipeClient() override { CloseHandle(h_); }
    bool send(const std::string &message, std::string &answer, std::string &error) override {
        char buf[256];
        DWORD n = 0;
        // This call needs the handle in message read mode, which connect_heartbeat() sets. An
        // answer longer than buf makes it fail, and send() then returns false.
        if (!TransactNamedPipe(h_, const_cast<char *>(message.data()), DWORD(message.size()), buf,
                               sizeof buf, &n, nullptr)) {
            error = std::string(heartbeat_pipe) + ": " + system_error(GetLastError());
            return false;
        }
        answer.assign(buf, n);
        while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r'))
            answer.pop_back();
        return true;
    }

private:
    HANDLE h_;
};

} // namespace

// Null means failure with error set; the half-started server is destroyed on the way out, which
// frees its pipes and events.
std::unique_ptr<HeartbeatServer> start_heartbeat_server(Heartbeats &hb, const std::string &group,
                                                        std::string &error) {
    auto server = std::make_unique<PipeServer>(hb);
    if (!server->start(group, error))
        return nullptr;
    return server;
}

// Tries twice, as another client may take the freed instance between the wait and the next open.
// Only a busy pipe is waited for; other errors return at once.
std::unique_ptr<HeartbeatConnection> connect_heartbeat(std::string &error) {
    const std::wstring name = widen(heartbeat_pipe);
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // A client's handle opens in byte read mode, whatever type the server chose.
            DWORD mode = PIPE_READMODE_MESSAGE;
            SetNamedPipeHandleState(h, &mode, nullptr, nullptr);
            return std::make_unique<PipeClient>(h);
        }
        // Kept before the wait, so that a wait that times out is reported as the busy pipe and not
        // by its own error.
        DWORD code = GetLastError();
        if (code != ERROR_PIPE_BUSY || !WaitNamedPipeW(name.c_str(), 2000)) {
            error = std::string(heartbeat_pipe) + ": " + system_error(code) +
                    (code == ERROR_FILE_NOT_FOUND ? " (no zqmon watch --keepalive runs)" : "");
            return nullptr;
        }
    }
    error = std::string(heartbeat_pipe) + ": every instance is busy";
    return nullptr;
}

} // namespace zqmon
