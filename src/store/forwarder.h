// Store and forward: a thread of its own sends what waits in the local store to the results
// server, oldest first. When the server cannot be reached the records wait in the local store
// and the thread tries again; testing never waits for the network.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelvaro {

class Forwarder {
public:
    // Said once when the server is lost (with why) and once when it is back (with what went).
    using Report = std::function<void(int code, const std::string& message)>;

    // Starts the thread: it opens its own connection to the store at storePath and forwards to
    // the server at url, at once, after each wake() and every retry interval.
    Forwarder(std::filesystem::path storePath, std::string url, Report report,
              std::chrono::milliseconds retry = std::chrono::seconds(10));
    // Stops the thread. A pass under way is waited for up to a few seconds; one stuck on the
    // network is left to end with the process, its records still waiting in the store.
    ~Forwarder();
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

    // New records wait: forward them now.
    void wake();
    // Waits until a pass begun after the last wake() has ended (the records stored before it
    // are on the server, or the pass failed and said so); false after timeout.
    bool settle(std::chrono::milliseconds timeout);

    // Report codes.
    static constexpr int kServerLost = 2302;
    static constexpr int kServerBack = 0;

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace kelvaro
