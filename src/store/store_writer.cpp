/*
 * Queues records from any thread and writes them to the results store one at a time on a single
 * worker thread. The front record stays queued while it is tried: a busy store leaves it there for
 * another try, and it comes off once stored or failed. One mutex guards the queue, counters, flags
 * and fault text, and one condition variable wakes both the worker and callers of settle. Writes
 * and callbacks run with the mutex released, so add does not wait for the database.
 */
#include "store/store_writer.h"

#include <utility>
#include <vector>

#include "store/results_store.h"

namespace kelvaro {

namespace {

// std::visit in write picks the overload by the record's type, so a type added to StoreRecord
// without one here does not compile.
bool addTo(ResultsStore& store, StoredSession& r, std::string* error) { return store.addSession(r, error); }
bool addTo(ResultsStore& store, StoredReading& r, std::string* error) { return store.addReading(r, error); }
bool addTo(ResultsStore& store, StoredCalibration& r, std::string* error) { return store.addCalibration(r, error); }
bool addTo(ResultsStore& store, StoredVoid& r, std::string* error) { return store.addVoid(r, error); }
bool addTo(ResultsStore& store, StoredVerification& r, std::string* error) { return store.addVerification(r, error); }
bool addTo(ResultsStore& store, StoredOverride& r, std::string* error) { return store.addOverride(r, error); }
bool addTo(ResultsStore& store, StoredAudit& r, std::string* error) { return store.addAudit(r, error); }

const char* kindOf(const StoreRecord& r)
{
    // The order must match the alternatives of StoreRecord, as index() picks the word: StoredVoid
    // is alternative 3, "the void". A new alternative needs its word here too, or the index runs
    // past the end.
    static const char* const kinds[] = {"the session", "the reading", "the calibration", "the void",
                                        "the verification", "the override", "the audit record"};
    return kinds[r.index()];
}

std::string records(size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); }

std::string notStored(const StoreRecord& r, const std::string& why)
{
    std::string text = std::string("Results store: ") + kindOf(r) + " not stored: " + why + ".";
    // A session, a reading and a void are in the session's log or its voids file; the others in no log.
    if (std::holds_alternative<StoredSession>(r) || std::holds_alternative<StoredReading>(r) ||
        std::holds_alternative<StoredVoid>(r))
        text += " The session log keeps it.";
    return text;
}

}  // namespace

StoreWriter::StoreWriter(std::unique_ptr<ResultsStore> store, Report report, Stored stored, Timing timing)
    : store_(std::move(store)), report_(std::move(report)), stored_(std::move(stored)), timing_(timing)
{
    // Set before the thread starts, because the store is the worker's from then on. This timeout
    // is also the only pause between tries at a busy store.
    store_->setBusyTimeout(timing_.attempt);
    thread_ = std::thread([this] { run(); });
}

StoreWriter::~StoreWriter()
{
    {
        // Setting the flag under the lock keeps the worker from missing it between testing its
        // condition and going to sleep.
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void StoreWriter::add(StoreRecord record)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(record));
        ++added_;
    }
    // Callers of settle sleep on the same variable, so waking just one thread could leave the
    // worker asleep.
    changed_.notify_all();
}

bool StoreWriter::settle(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Records added later do not lengthen the wait: with added_ at 5, it ends when done_ reaches 5
    // even if a sixth is queued. Noting attempts_ keeps a block left from an earlier try from
    // ending it at once.
    const uint64_t target = added_, tries = attempts_;
    return changed_.wait_for(lock, timeout, [&] { return done_ >= target || (blocked_ && attempts_ > tries); }) &&
           done_ >= target;
}

size_t StoreWriter::waiting() const
{
    const std::lock_guard lock(mutex_);
    return queue_.size();
}

std::string StoreWriter::fault() const
{
    const std::lock_guard lock(mutex_);
    return fault_;
}

std::optional<CouponMarks> StoreWriter::waitingCoupon(const std::string& logPath, int logLine) const
{
    const std::lock_guard lock(mutex_);
    // A record leaves the queue only after its write, so a reader should look here first and in
    // the store second; the other way round, it could miss a reading written in between.
    for (const StoreRecord& record : queue_) {
        const auto* r = std::get_if<StoredReading>(&record);
        if (r && r->logLine == logLine && r->logPath == logPath) return keptOfReading(*r);
    }
    return std::nullopt;
}

StoreWriter::Outcome StoreWriter::write(StoreRecord& record, std::string* error)
{
    {
        const std::lock_guard lock(mutex_);
        // Nothing clears a fault once set, so each later record fails here with the same text and
        // the store is not touched.
        if (!fault_.empty()) {
            *error = fault_;
            return Outcome::Failed;
        }
    }
    const bool ok = std::visit([&](auto& r) { return addTo(*store_, r, error); }, record);
    if (!ok && store_->lastWriteBusy()) return Outcome::Busy;
    // Written, but to the file at the store's name? A store deleted or replaced under the
    // program takes writes that no one will read.
    if (std::string fault = store_->checkFile(); !fault.empty()) {
        *error = fault;
        const std::lock_guard lock(mutex_);
        fault_ = std::move(fault);
        return Outcome::Failed;
    }
    return ok ? Outcome::Stored : Outcome::Failed;
}

void StoreWriter::run()
{
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(mutex_);
    Clock::time_point busySince, stopBy;
    bool waiting = false;     // the store was found busy since the queue was last empty
    bool noticed = false;     // and that was said
    size_t storedAfterWait = 0;
    for (;;) {
        // While a record is queued this does not sleep, so a busy one is tried again straight
        // away.
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        // A zero time point means no deadline yet; it is counted from when the worker first sees
        // stopping_.
        if (stopping_ && stopBy == Clock::time_point{}) stopBy = Clock::now() + timing_.atStop;
        // Needs blocked_ as well, so a store that takes writes is drained even past the deadline.
        if (stopping_ && blocked_ && Clock::now() >= stopBy) {
            const size_t left = queue_.size();
            queue_.clear();
            // Counting the dropped records as done releases any settle still waiting for them.
            done_ = added_;
            changed_.notify_all();
            lock.unlock();
            report_(kNotStored, "Results store: " + records(left) + " not stored: " + store_->path().string() +
                                    " is still locked by another program. The session logs keep the readings: "
                                    "kelvaro-results import takes them in.");
            return;
        }
        // A copy, since the write runs unlocked while waitingCoupon may read the queued one, and a
        // retry needs it unchanged.
        StoreRecord record = queue_.front();
        lock.unlock();
        std::string error;
        const Outcome outcome = write(record, &error);

        // What is said of it is said before the record counts as done, so a reader that
        // settled the writer finds it said.
        std::vector<std::pair<int, std::string>> said;
        bool waited = false;      // stored after a wait for the busy store
        lock.lock();
        if (outcome == Outcome::Busy) {
            // The wait lasts until the queue drains, so many records held up by one lock give one
            // notice and one ending.
            if (!waiting) {
                waiting = true;
                noticed = false;
                storedAfterWait = 0;
                busySince = Clock::now();
            }
            if (!noticed && Clock::now() - busySince >= timing_.notice) {
                noticed = true;
                const size_t n = queue_.size();
                said.emplace_back(kNotStored, "Results store: " + store_->path().string() +
                                                  " is locked by another program: " + records(n) +
                                                  (n == 1 ? " waits" : " wait") + " and " + (n == 1 ? "is" : "are") +
                                                  " stored when it is free.");
            }
        } else {
            waited = waiting && outcome == Outcome::Stored;
            if (outcome == Outcome::Failed) said.emplace_back(kNotStored, notStored(record, error));
            if (waited) ++storedAfterWait;
            // The record just tried is not yet popped, so a size of 1 means it is the last. Three
            // records stored after a noticed wait count up to 3 and give one closing message; a
            // wait too short to be noticed ends silently.
            if (queue_.size() == 1 && waiting) {
                if (noticed)
                    said.emplace_back(0, "Results store: " + store_->path().string() + " is free again: " +
                                             records(storedAfterWait) + " that waited " +
                                             (storedAfterWait == 1 ? "is" : "are") + " stored.");
                waiting = false;
            }
        }
        lock.unlock();
        // The lock is released so that a callback may call add or waiting without deadlock.
        for (const auto& [code, text] : said) report_(code, text);
        if (outcome == Outcome::Stored && stored_) stored_(waited);
        lock.lock();
        ++attempts_;
        blocked_ = outcome == Outcome::Busy;
        if (outcome != Outcome::Busy) {
            // The front is still the record tried, as add only appends and this thread alone
            // removes.
            queue_.pop_front();
            ++done_;
        }
        changed_.notify_all();
    }
}

}  // namespace kelvaro
