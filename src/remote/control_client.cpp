/*
 * Connects to a Unix stream socket, sends newline-ended commands and cuts the incoming bytes back
 * into answer lines. connect must succeed before anything can be sent or read; ask then runs
 * sendAll and readLine under one shared time budget, while send goes through sendAll without a
 * limit. Bytes that arrive after the returned line wait in received_ for the next read, so answers
 * are matched to commands only by their order. Failures come back as false or nullopt with an
 * optional text, not as exceptions of its own.
 */
#include "remote/control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace kelvaro {

namespace {

using Clock = std::chrono::steady_clock;

void setError(std::string* error, const std::string& why)
{
    if (error) *error = why;
}

std::string errorText(int e)
{
    return std::generic_category().message(e);
}

// Milliseconds left until deadline for poll(): -1 without a deadline, 0 once it has passed.
int leftUntil(const std::optional<Clock::time_point>& deadline)
{
    if (!deadline) return -1;
    // Rounded up, so 0.4 ms left gives poll 1 rather than 0, which would end the wait before the
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Always gives a deadline: a negative timeout counts as 0, so only a caller that passes nullopt
// itself waits without end.
std::optional<Clock::time_point> deadlineIn(int timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
}

// Waits for events on fd until the deadline; 1 when they came, 0 on the timeout, -1 on an error.
int waitFor(int fd, short events, const std::optional<Clock::time_point>& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, leftUntil(deadline));
        // The time left is worked out anew on each round, so signals do not lengthen the wait.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n;
        // A hang-up or socket error also counts as ready; the send or recv that follows finds out
        // which it is.
        return 1;
    }
}

}  // namespace

ControlClient::~ControlClient()
{
    close();
}

bool ControlClient::connect(const std::string& path, std::string* error)
{
    // Drops an earlier connection together with its unread bytes, so old answers cannot mix with
    // new ones.
    close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, which leaves a zero from the cleared addr behind it.
    // A zero byte inside the path would cut the name short.
    if (path.empty() || path.size() >= sizeof addr.sun_path || path.find('\0') != std::string::npos) {
        setError(error, "not a usable socket path: " + path);
        return false;
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        setError(error, "cannot make a socket: " + errorText(errno));
        return false;
    }
    int r;
    do r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        // The text is taken before close(), which may change errno.
        setError(error, errorText(errno));
        close();
        return false;
    }
    return true;
}

std::optional<std::string> ControlClient::ask(const std::string& line, int timeoutMs, std::string* error)
{
    // A break inside would make two commands, and the second answer would be left for the next
    // ask.
    if (line.find('\n') != std::string::npos) {
        setError(error, "a command cannot contain a line break");
        return std::nullopt;
    }
    const auto start = Clock::now();
    if (!sendAll(line + "\n", timeoutMs, error)) return std::nullopt;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // With 1000 ms allowed and 300 spent sending, 700 remain for the answer. The min keeps a send
    // that overran from giving a negative rest.
    return readLine(timeoutMs - static_cast<int>(std::min<long long>(spent, timeoutMs)), error);
}

bool ControlClient::send(const std::string& bytes, std::string* error)
{
    return sendAll(bytes, -1, error);
}

// A negative timeoutMs means no deadline. On failure, part of bytes may already have gone out.
bool ControlClient::sendAll(const std::string& bytes, int timeoutMs, std::string* error)
{
    if (fd_ < 0) {
        setError(error, "not connected");
        return false;
    }
    const auto deadline = timeoutMs < 0 ? std::nullopt : deadlineIn(timeoutMs);
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE; MSG_DONTWAIT keeps a
        // full buffer from blocking past the deadline, leaving the waiting to waitFor.
        const ssize_t w = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w >= 0) {
            done += static_cast<size_t>(w);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            setError(error, "cannot send: " + errorText(errno));
            return false;
        }
        const int ready = waitFor(fd_, POLLOUT, deadline);
        if (ready < 0) {
            setError(error, "cannot send: " + errorText(errno));
            return false;
        }
        if (ready == 0) {
            setError(error, "timed out sending");
            return false;
        }
    }
    return true;
}

std::optional<std::string> ControlClient::readLine(int timeoutMs, std::string* error)
{
    if (fd_ < 0) {
        setError(error, "not connected");
        return std::nullopt;
    }
    const auto deadline = deadlineIn(timeoutMs);
    size_t searched = 0;
    for (;;) {
        // Looks in the buffer before polling, so a line that is already here is returned even with
        // a timeout of 0.
        const size_t end = received_.find('\n', searched);
        if (end != std::string::npos) {
            std::string line = received_.substr(0, end);
            // From "1\n2\n" this call returns "1" and leaves "2\n" for the next.
            received_.erase(0, end + 1);
            return line;
        }
        // Bytes already searched hold no line end, so the next round looks only at what is added.
        searched = received_.size();
        const int ready = waitFor(fd_, POLLIN, deadline);
        if (ready <= 0) {
            setError(error, ready == 0 ? "timed out waiting for an answer" : "cannot read: " + errorText(errno));
            return std::nullopt;
        }
        char buffer[4096];
        const ssize_t r = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            setError(error, "the connection was lost: " + errorText(errno));
            return std::nullopt;
        }
        if (r == 0) {
            setError(error, "the connection was closed");
            return std::nullopt;
        }
        received_.append(buffer, static_cast<size_t>(r));
    }
}

void ControlClient::close()
{
    // Linux frees the descriptor even when close reports an error, so there is nothing to retry.
    if (fd_ >= 0) (void)::close(fd_);
    // Makes a second close harmless, as when the destructor runs after an explicit one.
    fd_ = -1;
    received_.clear();
}

int ControlClient::fd() const
{
    return fd_;
}

}  // namespace kelvaro
