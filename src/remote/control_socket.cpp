#include "remote/control_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "base/clock.h"

namespace kelvaro {

namespace {

constexpr int kBacklog = 8;
// Unsent answer bytes above which a client's input is neither read nor handed on.
constexpr size_t kPauseAt = 64 * 1024;
constexpr char kTooMuchData[] = "ERR -223 Too much data\n";
constexpr char kTooManyClients[] = "ERR -310 Too many clients\n";
// Once the server is told to stop, how long it goes on writing answers to clients that read slowly.
constexpr std::chrono::milliseconds kFinishWait{500};

std::string errorText(int e)
{
    return std::generic_category().message(e);
}

// Linux frees the descriptor even when close reports an error, so there is nothing to retry.
void closeFd(int fd)
{
    if (fd >= 0) (void)::close(fd);
}

bool makeAddress(const std::string& path, sockaddr_un* addr)
{
    *addr = {};
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path || path.find('\0') != std::string::npos) return false;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

int connectRetrying(int fd, const sockaddr_un& addr)
{
    int r;
    do r = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    return r;
}

}  // namespace

int listenControlSocket(const std::string& path, std::string* error)
{
    auto refuse = [error](const std::string& why) {
        if (error) *error = why;
        return -1;
    };
    sockaddr_un addr;
    if (path.empty()) return refuse("the control socket path is empty");
    if (!makeAddress(path, &addr))
        return refuse("the control socket path is too long (at most " + std::to_string(sizeof addr.sun_path - 1) +
                      " bytes): " + path);

    // Only the user may be able to put things beside the socket or replace it.
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const std::string parent = folder.empty() ? std::string(".") : folder.string();
    struct stat dir;
    if (::stat(parent.c_str(), &dir) != 0)
        return refuse("cannot use the directory " + parent + ": " + errorText(errno));
    if (!S_ISDIR(dir.st_mode)) return refuse(parent + " is not a directory");
    if (dir.st_uid != ::geteuid()) return refuse("the directory " + parent + " belongs to another user");
    if (dir.st_mode & (S_IWGRP | S_IWOTH)) return refuse("the directory " + parent + " is writable by other users");

    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) return refuse(path + " exists and is not a socket");
        // A socket nobody listens on is left over from a program that ended; one that answers
        // belongs to a program that runs.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0) return refuse("cannot make a socket: " + errorText(errno));
        const int r = connectRetrying(probe, addr);
        const int e = errno;
        closeFd(probe);
        if (r == 0 || e == EAGAIN) return refuse("another program is listening on " + path);
        if (e != ECONNREFUSED) return refuse("cannot check " + path + ": " + errorText(e));
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            return refuse("cannot remove the stale socket " + path + ": " + errorText(errno));
    } else if (errno != ENOENT) {
        return refuse("cannot check " + path + ": " + errorText(errno));
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return refuse("cannot make a socket: " + errorText(errno));
    const mode_t previous = ::umask(0177);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    const int bindError = errno;
    ::umask(previous);
    if (bound != 0) {
        closeFd(fd);
        return refuse("cannot bind " + path + ": " + errorText(bindError));
    }
    std::string why;
    if (::chmod(path.c_str(), 0600) != 0) why = "cannot make " + path + " private: " + errorText(errno);
    else if (::listen(fd, kBacklog) != 0) why = "cannot listen on " + path + ": " + errorText(errno);
    if (!why.empty()) {
        closeFd(fd);
        (void)::unlink(path.c_str());  // ours, just made; a failure leaves a stale socket the next start replaces
        return refuse(why);
    }
    return fd;
}

// Answers on their way from any thread to the server thread, which the eventfd wakes. Replies
// hold it weakly, so one that comes after the server is gone finds nothing and does nothing.
struct ControlServer::Mailbox {
    std::mutex mutex;
    std::vector<std::pair<uint64_t, std::string>> replies;  // client id, answer
    bool stopping = false;  // the server thread is to deliver what it has and end
    bool closed = false;    // the thread has ended: replies are dropped
    int wakeFd = -1;

    ~Mailbox() { closeFd(wakeFd); }

    void wake()
    {
        const uint64_t one = 1;
        // EAGAIN means the counter is already far from zero: the server is awake anyway.
        while (::write(wakeFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }

    void post(uint64_t client, std::string answer)
    {
        {
            std::lock_guard lock(mutex);
            if (closed) return;
            replies.emplace_back(client, std::move(answer));
        }
        wake();
    }
};

namespace {

using Mailbox = ControlServer::Mailbox;

// What one Reply answers; shared by its copies so that only the first call counts.
struct Ticket {
    Ticket(std::weak_ptr<Mailbox> m, uint64_t c) : mailbox(std::move(m)), client(c) {}
    std::weak_ptr<Mailbox> mailbox;
    uint64_t client;
    std::atomic<bool> used{false};
};

struct Line {
    std::string text;
    bool tooLong;
};

struct Client {
    int fd = -1;
    std::deque<Line> lines;  // complete lines not yet handed on
    size_t queued = 0;       // what they cost
    std::string partial;     // the line being received: at most maxLine + 1 bytes (its CR)
    bool partialTooLong = false;
    bool inFlight = false;   // a line is with the handler
    bool eof = false;        // the client sends nothing more
    bool hungUp = false;     // it takes no more answers; the lines it sent before still run
    std::string out;         // answers; out[sent..] is not written yet
    size_t sent = 0;
    int64_t lastHeard = 0;   // µs on the server's clock: its last input, or its last answer

    size_t unsent() const { return out.size() - sent; }
    bool wantsInput() const { return !eof && unsent() <= kPauseAt && queued < kPauseAt; }
    // Nothing running, waiting or to be written: only the client can start something.
    bool idle() const { return !inFlight && lines.empty() && unsent() == 0; }
    void say(std::string_view answer)
    {
        if (!hungUp) out.append(answer);
    }
};

class ServerLoop {
public:
    ServerLoop(int listenFd, const ControlServer::Handler& handler, const ControlLimits& limits,
               std::shared_ptr<Mailbox> mailbox, std::atomic<int>& count, Clock& clock)
        : listenFd_(listenFd), handler_(handler), limits_(limits), mailbox_(std::move(mailbox)), count_(count),
          clock_(clock)
    {
    }

    ~ServerLoop()
    {
        for (auto& [id, c] : clients_) closeFd(c.fd);
        count_.store(0);
    }

    void run()
    {
        std::vector<pollfd> fds;
        std::vector<uint64_t> ids;
        for (;;) {
            fds.clear();
            ids.clear();
            int timeout = -1;
            bool listening = !finishing_;
            if (finishing_) {
                timeout = finishTimeout();
            } else if (acceptPaused_) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(retryAccept_ - Steady::now()).count();
                if (left > 0) {
                    timeout = static_cast<int>(left);
                    listening = false;
                } else {
                    acceptPaused_ = false;
                }
            }
            fds.push_back({mailbox_->wakeFd, POLLIN, 0});
            fds.push_back({listening ? listenFd_ : -1, POLLIN, 0});
            for (const auto& [id, c] : clients_) {
                short events = 0;
                if (c.wantsInput()) events |= POLLIN;
                if (c.unsent() > 0) events |= POLLOUT;
                // Not watched once hung up: poll would report the hang-up again at once, every time.
                fds.push_back({c.hungUp ? -1 : c.fd, events, 0});
                ids.push_back(id);
            }
            const int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0) {
                if (errno == EINTR) continue;
                std::fprintf(stderr, "kelvaro: the control socket stops serving: %s\n", errorText(errno).c_str());
                return;
            }
            // Stopping: done once nothing more comes at once, and no later than the wait allows.
            if (finishing_ && (ready == 0 || Steady::now() >= finishBy_)) return;
            if (fds[0].revents != 0) takeReplies();
            for (size_t i = 0; i < ids.size(); ++i)
                if (fds[i + 2].revents != 0) service(ids[i], fds[i + 2].revents);
            if (fds[1].revents != 0) acceptClients();
        }
    }

private:
    // Real time, for poll's timeouts; idleness is measured on clock_.
    using Steady = std::chrono::steady_clock;

    // Hands the answers that came to their clients, and notes a stop.
    void takeReplies()
    {
        uint64_t count;
        while (::read(mailbox_->wakeFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        std::vector<std::pair<uint64_t, std::string>> replies;
        {
            std::lock_guard lock(mailbox_->mutex);
            if (mailbox_->stopping && !finishing_) {
                finishing_ = true;
                finishBy_ = Steady::now() + kFinishWait;
            }
            replies.swap(mailbox_->replies);
        }
        for (auto& [id, answer] : replies) {
            const auto it = clients_.find(id);
            if (it == clients_.end() || !it->second.inFlight) continue;  // the client has gone
            Client& c = it->second;
            c.inFlight = false;
            c.lastHeard = clock_.nowMicros();
            c.say(answer);
            c.say("\n");
            handOn(id, c);
            if (!keep(c)) drop(it);
        }
    }

    // While stopping, poll waits only for clients that still have answers to take.
    int finishTimeout() const
    {
        const bool writing =
            std::any_of(clients_.begin(), clients_.end(), [](const auto& idClient) { return idClient.second.unsent() > 0; });
        if (!writing) return 0;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(finishBy_ - Steady::now()).count();
        return static_cast<int>(std::max<decltype(left)>(left, 0));
    }

    void service(uint64_t id, short revents)
    {
        const auto it = clients_.find(id);
        if (it == clients_.end()) return;
        Client& c = it->second;
        if (revents & POLLNVAL) return drop(it);
        // POLLHUP: the client closed both ways; POLLERR: it closed leaving answers unread.
        bool gone = (revents & (POLLERR | POLLHUP)) != 0;
        if (!gone && (revents & POLLOUT)) gone = !flush(c);
        if (!gone && (revents & POLLIN)) gone = !receive(c);
        if (gone) hangUp(c);
        handOn(id, c);
        if (!keep(c)) drop(it);
    }

    // No answer can reach the client any more. What it sent before still runs, in order, as
    // when it stays: a client may send its lines and close at once. Its socket holds no more
    // than the system buffered for it, and nothing more can come, so all of it is read now.
    void hangUp(Client& c)
    {
        char buffer[16384];
        for (;;) {
            const ssize_t r = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (r > 0) split(c, buffer, static_cast<size_t>(r));
            else if (r < 0 && errno == EINTR) continue;
            else break;  // the end of its input, or the error that follows its last bytes
        }
        endOfInput(c);
        c.hungUp = true;
        c.out.clear();
        c.sent = 0;
    }

    void endOfInput(Client& c)
    {
        c.eof = true;  // a line without its end never completes
        c.partial.clear();
        c.partialTooLong = false;
    }

    // Writes what the socket takes; false when the client has gone.
    bool flush(Client& c)
    {
        while (c.unsent() > 0) {
            const ssize_t w = ::send(c.fd, c.out.data() + c.sent, c.unsent(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return false;
            }
            c.sent += static_cast<size_t>(w);
        }
        if (c.unsent() == 0) {
            c.out.clear();
            c.sent = 0;
            if (c.out.capacity() > kPauseAt) c.out.shrink_to_fit();
        } else if (c.sent > c.out.size() / 2) {
            c.out.erase(0, c.sent);
            c.sent = 0;
        }
        return true;
    }

    // Reads once and splits what came into lines; false when the client has gone.
    bool receive(Client& c)
    {
        char buffer[16384];
        const ssize_t r = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
        if (r == 0) {
            endOfInput(c);
            return true;
        }
        c.lastHeard = clock_.nowMicros();
        split(c, buffer, static_cast<size_t>(r));
        return true;
    }

    void split(Client& c, const char* data, size_t n)
    {
        size_t i = 0;
        while (i < n) {
            const void* found = std::memchr(data + i, '\n', n - i);
            const size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : n;
            // An over-long line is only remembered as such; its bytes are not kept.
            if (!c.partialTooLong) {
                if (c.partial.size() + (end - i) > limits_.maxLine + 1) {
                    c.partialTooLong = true;
                    c.partial.clear();
                } else {
                    c.partial.append(data + i, end - i);
                }
            }
            if (!found) return;
            i = end + 1;
            Line line{std::move(c.partial), c.partialTooLong};
            c.partial.clear();
            c.partialTooLong = false;
            if (!line.tooLong) {
                if (!line.text.empty() && line.text.back() == '\r') line.text.pop_back();
                if (line.text.empty()) continue;
                line.tooLong = line.text.size() > limits_.maxLine;
            }
            if (line.tooLong) line.text.clear();
            c.queued += line.text.size() + sizeof(Line);
            c.lines.push_back(std::move(line));
        }
    }

    // Hands the client's next line to the handler unless one is in flight or its answers pile up.
    void handOn(uint64_t id, Client& c)
    {
        while (!c.inFlight && !c.lines.empty() && c.unsent() <= kPauseAt) {
            Line line = std::move(c.lines.front());
            c.lines.pop_front();
            c.queued -= line.text.size() + sizeof(Line);
            if (line.tooLong) {
                c.say(kTooMuchData);
                continue;
            }
            c.inFlight = true;
            auto ticket = std::make_shared<Ticket>(mailbox_, id);
            // No lock is held here: the handler may reply from inside this call.
            handler_(std::move(line.text), [ticket](std::string answer) {
                if (ticket->used.exchange(true)) return;
                if (const auto mailbox = ticket->mailbox.lock()) mailbox->post(ticket->client, std::move(answer));
            });
        }
    }

    // False when the client is to be closed: too much unread, finished after its end of input,
    // or hung up with no line left to hand on (the answer of the last one is dropped).
    bool keep(const Client& c) const
    {
        if (c.unsent() > limits_.maxOutput) return false;
        if (c.hungUp) return !c.lines.empty();
        return !(c.eof && c.idle());
    }

    // The client idle longest, when that is for limits_.maxIdle at least; clients_.end() if none.
    std::map<uint64_t, Client>::iterator longIdle()
    {
        const int64_t now = clock_.nowMicros();
        auto found = clients_.end();
        for (auto it = clients_.begin(); it != clients_.end(); ++it) {
            const Client& c = it->second;
            if (!c.idle() || now - c.lastHeard < std::chrono::microseconds(limits_.maxIdle).count()) continue;
            if (found == clients_.end() || c.lastHeard < found->second.lastHeard) found = it;
        }
        return found;
    }

    void drop(std::map<uint64_t, Client>::iterator it)
    {
        const int fd = it->second.fd;
        clients_.erase(it);
        count_.store(static_cast<int>(clients_.size()));
        closeFd(fd);
    }

    void acceptClients()
    {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return;
                // Out of descriptors or memory: the connection waits in the backlog, and the
                // listening fd stays readable; try again shortly instead of spinning on it.
                acceptPaused_ = true;
                retryAccept_ = Steady::now() + std::chrono::milliseconds(100);
                return;
            }
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
                peer.uid != ::geteuid()) {
                closeFd(fd);
                continue;
            }
            if (clients_.size() >= static_cast<size_t>(std::max(limits_.maxClients, 0))) {
                // Connections that only sit there do not lock the others out for long.
                if (const auto idle = longIdle(); idle != clients_.end()) {
                    drop(idle);
                } else {
                    // Best effort: the new socket's buffer is empty, so this short line fits.
                    (void)::send(fd, kTooManyClients, sizeof kTooManyClients - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                    closeFd(fd);
                    continue;
                }
            }
            Client c;
            c.fd = fd;
            c.lastHeard = clock_.nowMicros();
            clients_.emplace(nextId_++, std::move(c));
            count_.store(static_cast<int>(clients_.size()));
        }
    }

    const int listenFd_;
    const ControlServer::Handler& handler_;
    const ControlLimits limits_;
    const std::shared_ptr<Mailbox> mailbox_;
    std::atomic<int>& count_;
    Clock& clock_;
    std::map<uint64_t, Client> clients_;
    uint64_t nextId_ = 1;
    bool acceptPaused_ = false;
    Steady::time_point retryAccept_;
    bool finishing_ = false;  // stop() was called: no new client, and the end comes soon
    Steady::time_point finishBy_;
};

}  // namespace

ControlServer::ControlServer(int listenFd, std::string path, Handler handler, ControlLimits limits, Clock* clock)
    : listenFd_(listenFd), path_(std::move(path)), handler_(std::move(handler)), limits_(limits),
      clock_(clock ? *clock : systemClock_), mailbox_(std::make_shared<Mailbox>())
{
    mailbox_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (mailbox_->wakeFd < 0) {
        const int e = errno;
        closeFd(listenFd_);
        throw std::system_error(e, std::generic_category(), "control socket: eventfd");
    }
    struct stat st;
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
        bound_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

ControlServer::~ControlServer()
{
    stop();
}

void ControlServer::start()
{
    if (stopped_ || thread_.joinable()) return;
    thread_ = std::thread([this] { ServerLoop(listenFd_, handler_, limits_, mailbox_, clientCount_, clock_).run(); });
}

void ControlServer::stop()
{
    if (stopped_) return;
    stopped_ = true;
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->stopping = true;
    }
    mailbox_->wake();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->closed = true;
        mailbox_->replies.clear();
    }
    closeFd(listenFd_);
    listenFd_ = -1;
    // Another program may have replaced the file since; only ours is removed.
    struct stat st;
    if (bound_ && ::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == dev_ && st.st_ino == ino_)
        (void)::unlink(path_.c_str());
}

int ControlServer::clientCount() const
{
    return clientCount_.load();
}

}  // namespace kelvaro
