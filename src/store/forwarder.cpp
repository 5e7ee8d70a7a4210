#include "store/forwarder.h"

#include "store/results_store.h"
#include "store/server_store.h"

namespace kelvaro {

// What the thread and its owner share; kept alive by both, so a thread left to finish on its
// own never reaches into a destroyed owner.
struct Forwarder::Shared {
    std::filesystem::path storePath;
    std::string url;
    Report report;
    std::chrono::milliseconds retry;
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    bool woken = true;      // the first pass runs at once
    bool finished = false;
    long wakes = 0;         // wake() calls so far
    long served = 0;        // the wakes a completed pass began after
};

Forwarder::Forwarder(std::filesystem::path storePath, std::string url, Report report, std::chrono::milliseconds retry)
    : shared_(std::make_shared<Shared>())
{
    shared_->storePath = std::move(storePath);
    shared_->url = std::move(url);
    shared_->report = std::move(report);
    shared_->retry = retry;
    thread_ = std::thread(run, shared_);
}

Forwarder::~Forwarder()
{
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    const bool finished = shared_->changed.wait_for(lock, std::chrono::seconds(3), [this] { return shared_->finished; });
    lock.unlock();
    if (finished) thread_.join();
    else thread_.detach();
}

void Forwarder::wake()
{
    const std::lock_guard lock(shared_->mutex);
    shared_->woken = true;
    ++shared_->wakes;
    shared_->changed.notify_all();
}

bool Forwarder::settle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(shared_->mutex);
    const long wanted = shared_->wakes;
    return shared_->changed.wait_for(lock, timeout, [&] { return shared_->served >= wanted || shared_->finished; }) &&
           shared_->served >= wanted;
}

void Forwarder::run(std::shared_ptr<Shared> s)
{
    std::unique_ptr<ResultsStore> local;
    std::unique_ptr<ServerStore> server;
    bool lost = false;          // an outage has been reported and not yet its end
    // Reports are made under the lock, and never once the owner is stopping: a thread left to
    // finish on its own reports to no one.
    auto report = [&s](int code, const std::string& text) {
        const std::lock_guard lock(s->mutex);
        if (!s->stopping) s->report(code, text);
    };
    for (;;) {
        long serving = 0;
        {
            std::unique_lock lock(s->mutex);
            s->changed.wait_for(lock, s->retry, [&] { return s->stopping || s->woken; });
            if (s->stopping) break;
            s->woken = false;
            serving = s->wakes;
        }
        std::string error;
        std::string remade;     // tables the server lacked, made again by connecting
        auto connect = [&] {
            server.reset();
            server = ServerStore::connect(s->url, &error);
            if (server && !server->remade().empty()) remade += (remade.empty() ? "" : ", ") + server->remade();
        };
        if (!local) local = ResultsStore::open(s->storePath, &error);
        if (local && (!server || !server->ok())) connect();
        PushResult pushed;
        if (local && server) {
            pushed = forwardPending(*local, *server);
            // A batch that failed on the schema (a table dropped on the server): connecting
            // again checks and mends it, so the records go now, not after a restart.
            if (!pushed.ok && server->schemaChanged()) {
                error = pushed.error;
                connect();
                if (server) {
                    const int sent = pushed.sent;
                    pushed = forwardPending(*local, *server);
                    pushed.sent += sent;
                }
            }
            if (server && !pushed.ok) error = pushed.error;
        }
        if (!remade.empty()) {
            const bool one = remade.find(',') == std::string::npos;
            report(0, "Results server " + redactedUrl(s->url) + ": " + (one ? "table " : "tables ") + remade +
                          (one ? " was" : " were") + " missing and " + (one ? "is" : "are") +
                          " made again; what was sent to " + (one ? "it" : "them") + " before is not on the server.");
        }
        const bool failed = !local || !server || !pushed.ok;
        if (failed) {
            if (!pushed.ok && server && !server->ok()) server.reset();
            // Said once an outage, however its reason changes while it lasts.
            if (!lost) {
                const bool ended = !error.empty() && (error.back() == '.' || error.back() == '?');
                report(kServerLost, error + (ended ? " " : ". ") + "Readings wait on this bench and go when the server is back.");
            }
            lost = true;
        } else if (lost) {
            report(kServerBack, "Results server " + redactedUrl(s->url) + " is back: " +
                                       std::to_string(pushed.sent) + " records sent.");
            lost = false;
        }
        const std::lock_guard lock(s->mutex);
        s->served = serving;
        s->changed.notify_all();
    }
    const std::lock_guard lock(s->mutex);
    s->finished = true;
    s->changed.notify_all();
}

}  // namespace kelvaro
