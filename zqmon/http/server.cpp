#include "http/server.h"

#include "http/routes.h"
#include "os/platform.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zqmon {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

class Connection;

// What the connections share with the server, kept alive by each of them
// until the last one is gone.
struct Shared {
    Shared(const RoundStore &s, const ServerLimits &l) : store(s), limits(l) {}
    const RoundStore &store;
    const ServerLimits limits;
    std::atomic<int> connections{0};
    Mutex lock; // of open
    std::vector<std::weak_ptr<Connection>> open;
};

long long steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Shared> shared)
        : stream_(std::move(socket)), shared_(std::move(shared)) {
        ++shared_->connections;
    }
    ~Connection() { --shared_->connections; }

    void start() {
        {
            Locked hold(shared_->lock);
            auto &open = shared_->open;
            for (size_t i = 0; i < open.size();)
                if (open[i].expired()) {
                    open[i] = open.back();
                    open.pop_back();
                } else {
                    ++i;
                }
            open.push_back(shared_from_this());
        }
        asio::dispatch(stream_.get_executor(),
                       beast::bind_front_handler(&Connection::read, shared_from_this()));
    }

    // Since when it has waited for (the rest of) a request; 0 while it
    // answers or drains.
    long long waiting_since() const { return waiting_since_; }

    // Its place goes to a newer connection: its read is cancelled, and it
    // is answered 503 and closed (on_header).
    void evict() {
        waiting_since_ = 0;
        asio::post(stream_.get_executor(), [self = shared_from_this()] {
            self->evicted_ = true;
            beast::error_code ignored;
            self->stream_.socket().cancel(ignored);
        });
    }

    // Over the limit: one fixed 503, then closed.
    void refuse() {
        asio::dispatch(stream_.get_executor(),
                       [self = shared_from_this()] { self->send(refusal(503), 11, false); });
    }

private:
    void read() {
        waiting_since_ = steady_ms();
        parser_.emplace();
        parser_->header_limit(std::uint32_t(shared_->limits.header_bytes));
        // The whole request (or the idle time before it) within the
        // bound: a client that sends a byte a second is cut.
        stream_.expires_after(std::chrono::seconds(shared_->limits.request_seconds));
        http::async_read_header(
            stream_, buffer_, *parser_,
            beast::bind_front_handler(&Connection::on_header, shared_from_this()));
    }

    void on_header(beast::error_code ec, std::size_t) {
        waiting_since_ = 0;
        if (evicted_ && ec == asio::error::operation_aborted)
            return send(refusal(503), 11, false);
        if (ec == http::error::end_of_stream || ec == asio::error::connection_reset ||
            ec == asio::error::eof)
            return close();
        // Too slow (or idle too long): the stream has closed the socket
        // already, so the client gets no answer, only the end.
        if (ec == beast::error::timeout)
            return;
        if (ec == http::error::header_limit) {
            // No request line parsed yet: it is the request line that is
            // too long; else the headers are.
            return send(refusal(parser_->get().target().empty() ? 414 : 431), 11, false);
        }
        if (ec)
            return send(refusal(400), 11, false);

        const auto &req = parser_->get();
        // Framing and Host before anything else, each refused with the
        // connection closed: a Transfer-Encoding that does not end in
        // chunked leaves the body's end unknown (RFC 9112 6.3); a Host that
        // is missing, doubled, malformed or not this PC's is 400 or 421.
        std::vector<std::string> codings, hosts;
        for (const auto &f : req) {
            if (f.name() == http::field::transfer_encoding)
                codings.emplace_back(f.value());
            else if (f.name() == http::field::host)
                hosts.emplace_back(f.value());
        }
        if (!codings.empty() && !ends_in_chunked(codings))
            return send(refusal(400), 11, false);
        if (const int status = check_host(hosts, req.version(), shared_->limits.hosts))
            return send(refusal(status), req.version(), false);
        HttpRequest request{std::string(req.method_string()), std::string(req.target())};
        HttpResponse response = route(request, shared_->store, unix_now());
        // A body is never read: a route that would answer 200 refuses it,
        // and the connection ends after the answer either way.
        const bool body =
            req.chunked() || (req.has_content_length() && req[http::field::content_length] != "0");
        if (body && response.status == 200)
            response = refusal(413);
        const bool again =
            !body && req.keep_alive() && ++served_ < shared_->limits.requests_per_connection;
        send(std::move(response), req.version(), again);
    }

    void send(HttpResponse r, unsigned version, bool again) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(version);
        res->result(http::int_to_status(unsigned(r.status)));
        for (const auto &h : r.headers)
            res->set(h.first, h.second);
        res->set(http::field::content_length, std::to_string(r.body.size()));
        if (!r.head)
            res->body() = std::move(r.body);
        res->keep_alive(again);
        stream_.expires_after(std::chrono::seconds(shared_->limits.request_seconds));
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, again](beast::error_code ec, std::size_t) {
                if (ec)
                    return self->close();
                if (!again)
                    return self->drain();
                self->read(); // a pipelined request may be buffered already
            });
    }

    // After the last answer: no more to send, and what the client still
    // sends (a body, the rest of a huge header) is read and dropped for a
    // moment, so that closing with unread bytes does not reset the
    // connection before the client has read the answer.
    void drain() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.expires_after(std::chrono::seconds(1));
        drain_more();
    }
    void drain_more() {
        stream_.async_read_some(asio::buffer(scratch_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    if (ec)
                                        return self->close();
                                    self->drain_more();
                                });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::empty_body>> parser_;
    std::shared_ptr<Shared> shared_;
    int served_ = 0;
    std::atomic<long long> waiting_since_{0};
    bool evicted_ = false;
    char scratch_[4096];
};

class Server : public HttpServer {
public:
    Server(const RoundStore &store, const ServerLimits &limits)
        : pool_(std::size_t(limits.threads)), shared_(std::make_shared<Shared>(store, limits)),
          acceptor_(asio::make_strand(pool_)) {}

    ~Server() override {
        // Pending accepts, reads and writes are dropped with their
        // connections once the threads have stopped.
        pool_.stop();
        pool_.join();
    }

    bool listen(const ListenAddress &where, std::string &error) {
        beast::error_code ec;
        const auto address = asio::ip::make_address(where.address, ec);
        if (ec) {
            error = "--listen " + where.text() + ": " + ec.message();
            return false;
        }
        const tcp::endpoint endpoint(address, static_cast<unsigned short>(where.port));
        acceptor_.open(endpoint.protocol(), ec);
#ifdef _WIN32
        // No other program may take this port while zqmon holds it: on
        // Windows a later listener with SO_REUSEADDR could otherwise steal
        // its connections. (Refused by an old stack: bound without it.)
        if (!ec) {
            beast::error_code ignored;
            acceptor_.set_option(
                asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true),
                ignored);
        }
#else
        // A restart binds again while the old connections linger.
        if (!ec)
            acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
#endif
        if (!ec)
            acceptor_.bind(endpoint, ec);
        if (!ec)
            acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            error = "--listen " + where.text() + ": " + ec.message();
            return false;
        }
        port_ = acceptor_.local_endpoint().port();
        // Several accepts waiting at once: a burst of connections (dropped
        // ones too) is taken from the backlog faster, so that a scrape
        // behind it waits less.
        for (int i = 0; i < pending_accepts; ++i)
            accept();
        return true;
    }

    int port() const override {
        return port_;
    }

private:
    void accept() {
        acceptor_.async_accept(
            asio::make_strand(pool_), [this](beast::error_code ec, tcp::socket socket) {
                if (ec == asio::error::operation_aborted)
                    return;
                if (!ec) {
                    auto c = std::make_shared<Connection>(std::move(socket), shared_);
                    if (shared_->connections > shared_->limits.max_connections && !evict_one())
                        c->refuse();
                    else
                        c->start();
                }
                if (acceptor_.is_open())
                    accept();
            });
    }

    // Closes the connection that has waited longest for its request, to
    // make room; false when none waits (every one is answering).
    bool evict_one() {
        std::shared_ptr<Connection> oldest;
        Locked hold(shared_->lock);
        auto &open = shared_->open;
        for (size_t i = 0; i < open.size();) {
            std::shared_ptr<Connection> c = open[i].lock();
            if (!c) {
                open[i] = open.back();
                open.pop_back();
                continue;
            }
            const long long since = c->waiting_since();
            if (since && since <= steady_ms() - shared_->limits.evict_after_ms &&
                (!oldest || since < oldest->waiting_since()))
                oldest = c;
            ++i;
        }
        if (oldest)
            oldest->evict();
        return oldest != nullptr;
    }

    static constexpr int pending_accepts = 4;
    asio::thread_pool pool_;
    std::shared_ptr<Shared> shared_;
    tcp::acceptor acceptor_;
    int port_ = 0;
};

} // namespace

std::unique_ptr<HttpServer> start_server(const ListenAddress &where, const RoundStore &store,
                                         std::string &error, const ServerLimits &limits) {
    page_policy(); // made once, before two threads may ask for it
    auto server = std::make_unique<Server>(store, limits);
    if (!server->listen(where, error))
        return nullptr;
    return server;
}

} // namespace zqmon
