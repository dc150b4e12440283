// zq_fleet: a fleet of simulated PCs on loopback addresses, each serving
// /metrics as its zqmon watch loop would, from one process and one epoll
// loop for all of them.
//
//   zq_fleet serve --pcs N --port P [--base 127.16.0.1] [--targets FILE] ...
//   zq_fleet body --pc I --pcs N [--elapsed S]   one PC's text on stdout
//   zq_fleet roles --pcs N [--base ...] [--port P]   the PCs that are not healthy
//   zq_fleet history --pcs N --port P --from T --to T [--first I --last I]
//       the scrapes of those hours as OpenMetrics, for promtool's backfill
//
// Exit codes: 0 done, 1 a bad argument, 2 a resource refused (file
// descriptors, an address in use), 3 an error of the loop.
#include "fleet.h"

#include <CLI/CLI.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A signal handler may portably write this type. The handler does no more than set the flag;
// Fleet::run tests it on each turn of its loop.
volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) {
    stop_requested = 1;
}

// One set of values bound to the options of all four subcommands; an option that a subcommand
// doesn't offer keeps its default here.
struct Options {
    int pcs = 100;
    int first = 0;  // the PCs this process serves: first..first+count-1
    int count = -1; // -1: to the fleet's end
    std::string base = "127.16.0.1";
    int port = 0;
    std::string targets;
    double down_after = 60;
    double latch_after = 30;
    int interval = 15;
    double max_seconds = 3600;
};

// One file descriptor of the loop: a PC's listening socket or one
// connection to it.
struct Entry {
    // none marks a free slot: a descriptor not in use or already closed. Events for it are
    // ignored.
    enum { none, listener, connection } kind = none;
    int pc = 0;
    // in holds received bytes not yet answered, out the answers not yet fully sent; sent counts
    // the bytes of out that have gone.
    std::string in, out;
    std::size_t sent = 0;
    // Set by answer; flush closes the connection once out has been sent completely.
    bool close_after = false;
};

// Makes sure that need descriptors may be open; main asks for 456 for 100 PCs. The hard limit is
// raised only when it is too low, which takes privilege. On failure errno is left for the caller's
// message.
bool raise_file_limit(rlim_t need) {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0)
        return false;
    if (r.rlim_cur >= need)
        return true;
    if (r.rlim_max < need)
        r.rlim_max = need; // root may raise it
    r.rlim_cur = need;
    return setrlimit(RLIMIT_NOFILE, &r) == 0;
}

// Serves its PCs from one thread, so the tables need no locks. A listener's event leads to
// accept_all. A connection's event appends what arrived to in, answer turns whole requests into
// text in out, and flush sends as much as the socket takes and waits for the rest.
class Fleet {
public:
    explicit Fleet(const Options &o, std::uint32_t base) : o_(o), base_(base) {
        timing_.latch_after = o.latch_after;
        timing_.interval = o.interval;
    }

    int run() {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        if (ep_ < 0)
            return error("epoll_create1");
        // Sized for the whole fleet, not for count, because both tables are indexed by the PC's
        // fleet-wide number.
        listeners_.assign(std::size_t(o_.pcs), -1);
        down_.assign(std::size_t(o_.pcs), false);
        for (int pc = o_.first; pc < o_.first + o_.count; ++pc)
            if (int rc = listen_on(pc); rc != 0)
                return rc;
        // Written after every listener is open, so whoever reads the file finds the addresses
        // already accepting.
        if (!o_.targets.empty() && !write_targets())
            return 2;
        std::printf("listening: PCs %d..%d of %d from %s on port %d\n", o_.first,
                    o_.first + o_.count - 1, o_.pcs,
                    fleet::address_text(base_ + std::uint32_t(o_.first)).c_str(), o_.port);
        // On a pipe stdout is block-buffered; without the flush a script waiting for this line
        // would not see it.
        std::fflush(stdout);
        // Time zero for the roles is when the listeners are ready, so opening a large fleet
        // doesn't eat into down_after or latch_after.
        start_ = std::chrono::steady_clock::now();

        std::vector<epoll_event> events(1024);
        bool downed = false;
        while (!stop_requested) {
            const double t = elapsed();
            if (t >= o_.max_seconds) {
                std::fprintf(stderr, "zq_fleet: stopping after %.0f s (--max-seconds)\n", t);
                break;
            }
            // Done between two waits, so no event already fetched can refer to a descriptor that
            // take_down closes.
            if (!downed && t >= o_.down_after) {
                take_down();
                downed = true;
            }
            // The 250 ms timeout lets the time checks above run when nobody connects; they act
            // about that much late at worst.
            const int n = epoll_wait(ep_, events.data(), int(events.size()), 250);
            if (n < 0) {
                // A signal ends the wait this way; the loop's condition then sees stop_requested.
                if (errno == EINTR)
                    continue;
                return error("epoll_wait");
            }
            // Handling an event closes no descriptor but its own or one it has just accepted. A
            // number reused by a later accept in the same batch therefore has no old event waiting
            // for it. Keep this true when adding a place that closes.
            for (int i = 0; i < n; ++i)
                handle(events[std::size_t(i)].data.fd, events[std::size_t(i)].events);
        }
        std::fprintf(stderr, "zq_fleet: %llu scrapes served\n", (unsigned long long)served_);
        return 0;
    }

private:
    // A reference: the Options must outlive the Fleet, as main's do.
    const Options &o_;
    std::uint32_t base_;
    fleet::Timing timing_;
    int ep_ = -1;
    // By PC number; -1 where this process has no listener, or none any more after take_down.
    std::vector<int> listeners_;
    std::vector<bool> down_;
    // Indexed by descriptor number, with slots reset and reused as the kernel reuses the numbers.
    std::vector<Entry> fds_;
    std::chrono::steady_clock::time_point start_;
    unsigned long long served_ = 0;

    double elapsed() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    // Reads errno, so it must come directly after the failing call. Returning 3 lets callers
    // report and leave in one statement.
    static int error(const char *what) {
        std::fprintf(stderr, "zq_fleet: %s: %s\n", what, std::strerror(errno));
        return 3;
    }

    // Growing the vector moves the entries, so a reference from here holds only until a call with
    // a larger descriptor. The margin of 1024 keeps the growth rare.
    Entry &entry(int fd) {
        if (std::size_t(fd) >= fds_.size())
            fds_.resize(std::size_t(fd) + 1024);
        return fds_[std::size_t(fd)];
    }

    int listen_on(int pc) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // Running out of descriptors is exit code 2, a refused resource; any other failure is 3.
        // The comma prints the message first and then yields the 2.
        if (fd < 0)
            return errno == EMFILE || errno == ENFILE ? (error("socket"), 2) : error("socket");
        const int one = 1;
        // Lets a new run bind while connections of the previous one are still in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(o_.port));
        a.sin_addr.s_addr = htonl(base_ + std::uint32_t(pc));
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            std::fprintf(stderr, "zq_fleet: cannot listen on %s:%d: %s\n",
                         fleet::address_text(base_ + std::uint32_t(pc)).c_str(), o_.port,
                         std::strerror(errno));
            close(fd);
            return 2;
        }
        if (listen(fd, 256) != 0) {
            close(fd);
            return error("listen");
        }
        Entry &e = entry(fd);
        e = Entry{};
        e.kind = Entry::listener;
        e.pc = pc;
        listeners_[std::size_t(pc)] = fd;
        return watch(fd, EPOLLIN, EPOLL_CTL_ADD) ? 0 : error("epoll_ctl");
    }

    // Level-triggered: whatever is not fully read or written is reported again at the next wait.
    // The descriptor travels in ev.data and comes back with the event, where run hands it to
    // handle.
    bool watch(int fd, std::uint32_t what, int op) {
        epoll_event ev{};
        ev.events = what;
        ev.data.fd = fd;
        return epoll_ctl(ep_, op, fd, &ev) == 0;
    }

    // file_sd: one group of every PC's address, written whole or not at all.
    bool write_targets() {
        // Beside the target, so that the rename stays within one file system and replaces the old
        // file in one step.
        const std::string tmp = o_.targets + ".tmp";
        {
            std::ofstream f(tmp, std::ios::trunc);
            f << "[{\"labels\": {}, \"targets\": [";
            // Lists just the PCs of this process; processes that split a fleet need a file each.
            for (int pc = o_.first; pc < o_.first + o_.count; ++pc)
                f << (pc > o_.first ? ", " : "") << '"'
                  << fleet::address_text(base_ + std::uint32_t(pc)) << ':' << o_.port << '"';
            f << "]}]\n";
            // Checked after the flush because a full disk may show only when the buffer is
            // written. The block's end closes the file before the rename.
            if (!f.flush()) {
                std::fprintf(stderr, "zq_fleet: cannot write %s\n", tmp.c_str());
                return false;
            }
        }
        if (std::rename(tmp.c_str(), o_.targets.c_str()) != 0) {
            std::fprintf(stderr, "zq_fleet: cannot write %s: %s\n", o_.targets.c_str(),
                         std::strerror(errno));
            return false;
        }
        return true;
    }

    // The exporter_down PCs stop: their listeners close (connections are
    // refused from now on) and so do their open connections.
    void take_down() {
        // Two passes: the first marks the PCs and closes their listeners, the second walks the
        // descriptors once and closes each connection whose PC is marked.
        for (int pc = o_.first; pc < o_.first + o_.count; ++pc) {
            if (fleet::role_of(pc, o_.pcs) != fleet::Role::exporter_down)
                continue;
            down_[std::size_t(pc)] = true;
            close_fd(listeners_[std::size_t(pc)]);
            listeners_[std::size_t(pc)] = -1;
        }
        for (std::size_t fd = 0; fd < fds_.size(); ++fd)
            if (fds_[fd].kind == Entry::connection && down_[std::size_t(fds_[fd].pc)])
                close_fd(int(fd));
    }

    // Accepts -1, for a PC without a listener. The result of epoll_ctl is ignored because
    // accept_all also comes here with a descriptor that failed to register. Resetting the slot
    // frees its buffers and keeps the next user of the number from inheriting them. References to
    // the slot stay valid but now read none.
    void close_fd(int fd) {
        if (fd < 0)
            return;
        epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        entry(fd) = Entry{};
    }

    void handle(int fd, std::uint32_t what) {
        Entry &e = entry(fd);
        if (e.kind == Entry::listener) {
            // The PC is passed by value: accepting may grow the table and leave e dangling.
            accept_all(fd, e.pc);
            return;
        }
        if (e.kind != Entry::connection)
            return;
        // epoll reports these two even though watch never asks for them.
        if (what & (EPOLLERR | EPOLLHUP)) {
            close_fd(fd);
            return;
        }
        if (what & EPOLLIN) {
            char buf[8192];
            // Reads until the socket has no more. An interrupted recv falls through both tests and
            // is tried again.
            for (;;) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n > 0) {
                    e.in.append(buf, std::size_t(n));
                    // Limits the bytes held for one connection, as nothing is taken out of in
                    // before the reading ends.
                    if (e.in.size() > 65536) { // no request of a scraper is that long
                        close_fd(fd);
                        return;
                    }
                    continue;
                }
                // 0 is the peer's end of stream, and errno says nothing then, so n is tested
                // first.
                if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    close_fd(fd);
                    return;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
            }
            answer(fd, e);
        }
        // answer may have closed the descriptor, so the slot is looked up again. An event with
        // EPOLLOUT alone also comes here, to send the rest of an earlier answer.
        if (entry(fd).kind == Entry::connection)
            flush(fd, entry(fd));
    }

    void accept_all(int lfd, int pc) {
        for (;;) {
            // Accepted sockets don't inherit the non-blocking mode on Linux; without the flag, the
            // read loop in handle would block the whole fleet.
            const int fd = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return; // EAGAIN, or out of descriptors until one closes
            Entry &e = entry(fd);
            e = Entry{};
            e.kind = Entry::connection;
            e.pc = pc;
            if (!watch(fd, EPOLLIN, EPOLL_CTL_ADD))
                close_fd(fd);
        }
    }

    // Every whole request in the buffer gets its answer, in order.
    void answer(int fd, Entry &e) {
        std::size_t end;
        // An incomplete request stays in the buffer until more arrives. With two requests in one
        // packet, both are answered here and one flush sends them together. A request ends at its
        // blank line; no body is expected.
        while ((end = e.in.find("\r\n\r\n")) != std::string::npos) {
            std::string head = e.in.substr(0, end);
            e.in.erase(0, end + 4);
            // Header names are case-insensitive, so the searches below work on lower case. The
            // cast keeps bytes above 127 from reaching tolower as negative values.
            std::transform(head.begin(), head.end(), head.begin(),
                           [](unsigned char c) { return char(std::tolower(c)); });
            if (head.find("\r\nconnection: close") != std::string::npos ||
                head.find(" http/1.0") != std::string::npos)
                e.close_after = true;
            if (down_[std::size_t(e.pc)]) {
                close_fd(fd);
                return;
            }
            // A test for the beginning of the request. The trailing space makes the path match
            // exactly: "/metrics2" and "/metrics?x=1" get the 404.
            const bool metrics = head.rfind("get /metrics ", 0) == 0;
            const std::string body =
                metrics ? fleet::metrics_body(e.pc, o_.pcs, elapsed(), std::time(nullptr), timing_)
                        : "404 page not found: only /metrics is served\n";
            e.out += metrics ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
            e.out += metrics ? "Content-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
                             : "Content-Type: text/plain; charset=utf-8\r\n";
            // A client that keeps the connection open needs the length to find where the answer
            // ends.
            e.out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            if (e.close_after)
                e.out += "Connection: close\r\n";
            e.out += "\r\n" + body;
            if (metrics)
                ++served_;
            // Nothing may follow an answer that announced the close, so later requests in the
            // buffer are dropped.
            if (e.close_after)
                break;
        }
    }

    void flush(int fd, Entry &e) {
        while (e.sent < e.out.size()) {
            // With MSG_NOSIGNAL a vanished peer gives EPIPE, and the connection is closed below,
            // instead of raising SIGPIPE.
            const ssize_t n = send(fd, e.out.data() + e.sent, e.out.size() - e.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    // Writability is watched only while something is left to send; otherwise an
                    // idle socket, nearly always writable, would wake the loop without end. sent
                    // keeps the place to resume from.
                    watch(fd, EPOLLIN | EPOLLOUT, EPOLL_CTL_MOD);
                    return;
                }
                close_fd(fd);
                return;
            }
            e.sent += std::size_t(n);
        }
        // Both must be reset together: sent is an offset into out.
        e.out.clear();
        e.sent = 0;
        if (e.close_after) {
            close_fd(fd);
            return;
        }
        // Drops EPOLLOUT again after a partial send has been finished.
        watch(fd, EPOLLIN, EPOLL_CTL_MOD);
    }
};

// The base address and the fleet's size: loopback only.
bool check_fleet(const Options &o, std::uint32_t &base) {
    if (!fleet::parse_address(o.base, base)) {
        std::fprintf(stderr, "zq_fleet: --base %s is not an IPv4 address\n", o.base.c_str());
        return false;
    }
    if (!fleet::fleet_addresses_ok(base, o.pcs)) {
        std::fprintf(stderr,
                     "zq_fleet: %d PCs from %s leave 127.0.0.0/8: the fleet stays on loopback\n",
                     o.pcs, o.base.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv) {
    CLI::App app{"A fleet of simulated PCs serving zqmon's metrics on loopback addresses"};
    // Exactly one subcommand has to be given, so whatever passes the branches for body, hist and
    // roles below is serve.
    app.require_subcommand(1);
    Options o;
    int pc = 0;
    double at = 0;

    CLI::App *serve = app.add_subcommand("serve", "serve every PC's /metrics until stopped");
    serve->add_option("--pcs", o.pcs, "PCs in the fleet")->check(CLI::Range(1, 1000000));
    serve->add_option("--base", o.base, "the first PC's address (in 127.0.0.0/8)");
    serve->add_option("--first", o.first, "the first PC this process serves (from 0)")
        ->check(CLI::NonNegativeNumber);
    serve->add_option("--count", o.count, "PCs this process serves (default: to the end)");
    serve->add_option("--port", o.port, "the port of every PC")
        ->required()
        ->check(CLI::Range(1, 65535));
    serve->add_option("--targets", o.targets, "write the PCs as a file_sd JSON file");
    serve->add_option("--down-after", o.down_after, "seconds until the exporter_down PCs stop");
    serve->add_option("--latch-after", o.latch_after, "seconds until the latched PCs latch");
    serve->add_option("--interval", o.interval, "the watch interval the PCs report")
        ->check(CLI::Range(1, 3600));
    serve->add_option("--max-seconds", o.max_seconds, "stop after this long at the latest")
        ->check(CLI::PositiveNumber);

    CLI::App *body = app.add_subcommand("body", "print one PC's /metrics text");
    body->add_option("--pc", pc, "the PC, from 0")->required()->check(CLI::NonNegativeNumber);
    body->add_option("--pcs", o.pcs, "PCs in the fleet")->check(CLI::Range(1, 1000000));
    body->add_option("--elapsed", at, "seconds since the start");
    body->add_option("--latch-after", o.latch_after, "seconds until the latched PCs latch");

    CLI::App *roles = app.add_subcommand("roles", "list the PCs that are not healthy");
    roles->add_option("--pcs", o.pcs, "PCs in the fleet")->check(CLI::Range(1, 1000000));
    roles->add_option("--base", o.base, "the first PC's address (in 127.0.0.0/8)");
    roles->add_option("--port", o.port, "the port of every PC");

    CLI::App *hist = app.add_subcommand("history", "print past scrapes as OpenMetrics text");
    std::int64_t from = 0, to = 0;
    int first = 0, last = -1, step = 15;
    hist->add_option("--pcs", o.pcs, "PCs in the fleet")->check(CLI::Range(1, 1000000));
    hist->add_option("--base", o.base, "the first PC's address (in 127.0.0.0/8)");
    hist->add_option("--port", o.port, "the port of every PC")->required();
    hist->add_option("--from", from, "the first scrape, Unix seconds")->required();
    hist->add_option("--to", to, "the end, Unix seconds (exclusive)")->required();
    hist->add_option("--step", step, "seconds between scrapes")->check(CLI::Range(1, 3600));
    hist->add_option("--first", first, "the first PC of the part")->check(CLI::NonNegativeNumber);
    hist->add_option("--last", last, "the PC after the part (default: the fleet's end)");
    hist->add_option("--latch-after", o.latch_after, "seconds until the latched PCs latch");
    bool millis = false;
    hist->add_flag("--millis", millis, "times in milliseconds (the text format's, for an import)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        // --help also arrives as a ParseError, with exit code 0. CLI11's own codes for real errors
        // are folded into 1.
        return app.exit(e) == 0 ? 0 : 1;
    }

    std::uint32_t base = 0;
    // Runs for each subcommand; body has no --base and is checked with the default one.
    if (!check_fleet(o, base))
        return 1;

    if (*body) {
        if (pc >= o.pcs) {
            std::fprintf(stderr, "zq_fleet: --pc %d is not in a fleet of %d\n", pc, o.pcs);
            return 1;
        }
        fleet::Timing t;
        t.latch_after = o.latch_after;
        std::cout << fleet::metrics_body(pc, o.pcs, at, std::time(nullptr), t);
        return 0;
    }
    if (*hist) {
        // A missing or too large --last means the fleet's end.
        if (last < 0 || last > o.pcs)
            last = o.pcs;
        if (first >= last || to <= from) {
            std::fprintf(stderr, "zq_fleet: nothing to print (PCs %d..%d, %lld..%lld)\n", first,
                         last, (long long)from, (long long)to);
            return 1;
        }
        fleet::Timing t;
        t.latch_after = o.latch_after;
        std::string chunk;
        // One step at a time: the samples of every series in time order.
        for (std::int64_t at = from; at < to; at += step) {
            chunk.clear();
            // Each call covers one scrape, so memory holds one step's text at most. from is also
            // the origin: with --from 1000, --to 1040 and a step of 15 the scrapes are at 1000,
            // 1015 and 1030, with 0, 15 and 30 s elapsed, and the default latch_after of 30 is
            // reached at the third.
            fleet::history(chunk, first, last, o.pcs, base, o.port, from, at,
                           std::min(at + step, to), step, t, millis);
            if (std::fwrite(chunk.data(), 1, chunk.size(), stdout) != chunk.size()) {
                std::fprintf(stderr, "zq_fleet: cannot write the history: %s\n",
                             std::strerror(errno));
                return 3;
            }
        }
        // The last buffered bytes are written here, so a failure can still show after every fwrite
        // succeeded.
        return std::fflush(stdout) == 0 ? 0 : 3;
    }
    if (*roles) {
        // The roles depend on the fleet's size, so the list fits a serve run with the same --pcs.
        for (int i = 0; i < o.pcs; ++i)
            if (fleet::role_of(i, o.pcs) != fleet::Role::healthy)
                std::printf("%s:%d %s\n", fleet::address_text(base + std::uint32_t(i)).c_str(),
                            o.port, fleet::role_name(fleet::role_of(i, o.pcs)));
        return 0;
    }

    // A first beyond the fleet makes this zero or negative, which the next check refuses; the
    // order of the two matters.
    if (o.count < 0)
        o.count = o.pcs - o.first;
    if (o.first >= o.pcs || o.count < 1 || o.first + o.count > o.pcs) {
        std::fprintf(stderr, "zq_fleet: PCs %d..%d are not in a fleet of %d\n", o.first,
                     o.first + o.count - 1, o.pcs);
        return 1;
    }
    // A listener and a kept-alive connection a PC.
    if (!raise_file_limit(rlim_t(o.count) * 2 + 256)) {
        std::fprintf(stderr,
                     "zq_fleet: cannot raise the open-file limit to %d (%s): serve fewer PCs "
                     "a process (--first, --count)\n",
                     o.count * 2 + 256, std::strerror(errno));
        return 2;
    }
    // epoll_wait is never restarted after a handler, so a stop request ends the current wait at
    // once.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    Fleet f(o, base);
    return f.run();
}
