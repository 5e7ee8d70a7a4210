// The local control socket: a Unix domain socket in a private directory, on which programs of
// the same user send command lines and read one answer line per command.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/clock.h"

namespace kelvaro {

// Binds and listens on a Unix domain socket at path; the listening fd (stream, non-blocking,
// close-on-exec, backlog 8), or -1 with a one-line reason in *error. Refuses an empty or too
// long path, a parent directory not owned by the effective user or writable by group or others,
// anything at path that is not a socket (left alone), and a socket someone listens on. A stale
// socket (nobody listening) is replaced. The socket file gets mode 0600: the process umask is
// changed around bind, so call this before other threads create files.
int listenControlSocket(const std::string& path, std::string* error);

struct ControlLimits {
    size_t maxLine = 1024;       // bytes of one command line, without its end
    size_t maxOutput = 1 << 20;  // answer bytes a client may leave unread before it is dropped
    int maxClients = 8;
    // With every place taken, a newcomer takes the place of the client idle longest when that one
    // has had nothing running, waiting or unsent for this long.
    std::chrono::seconds maxIdle{60};
};

// Serves the control socket on a thread of its own: accepts clients, splits their input into
// lines and hands each to the handler, one at a time per client, and writes the answers back.
// A client that hangs up still has every line it sent before run; only the answers are dropped.
class ControlServer {
public:
    // Call exactly once, from any thread, even after the server is gone (then it does nothing).
    using Reply = std::function<void(std::string answer)>;
    // Runs on the server thread and must return at once, without throwing and without calling
    // stop(); the reply may come later from another thread, or from inside the call.
    using Handler = std::function<void(std::string line, Reply reply)>;

    // Takes over listenFd. path is the socket file stop() removes. Idleness is measured on clock,
    // or on the system's when it is null.
    ControlServer(int listenFd, std::string path, Handler handler, ControlLimits limits = {}, Clock* clock = nullptr);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    void start();
    // Takes no more clients; delivers the answers already given and those the handler gives
    // from inside its call, handing on the lines still waiting (for half a second at most, to
    // clients that read slowly); then ends the thread, closes the clients and the listening fd,
    // and removes the socket file if it is still the one bound. A line whose answer comes
    // later goes unanswered. Idempotent; called by the owner, never from the handler.
    void stop();
    int clientCount() const;

    struct Mailbox;

private:
    int listenFd_;
    std::string path_;
    Handler handler_;
    ControlLimits limits_;
    SystemClock systemClock_;
    Clock& clock_;
    std::shared_ptr<Mailbox> mailbox_;
    std::atomic<int> clientCount_{0};
    std::thread thread_;
    bool bound_ = false;  // dev_/ino_ identify the socket file
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool stopped_ = false;
};

}  // namespace kelvaro
