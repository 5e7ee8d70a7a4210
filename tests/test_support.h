// Shared test helpers. Every test runs in a fresh temporary directory of its own, made and
// removed by a listener registered in test_support.cpp.
#pragma once

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/safe_file.h"
#include "instrument/byte_link.h"

namespace kelvaro {
struct Program;
}

namespace kelvaro::test {

// Loads the main panel, the session panel and the menu bar into the program's UI model, as
// start-up does.
void loadPanels(Program& p);

// A whole file's bytes ("" when it does not open), and a text's lines without their line ends.
std::string readFile(const std::filesystem::path& path);
std::vector<std::string> lines(const std::string& text);
// The parts of a zip archive (a .docx) by name; empty when it does not open as one.
std::map<std::string, std::string> unzip(const std::filesystem::path& path);

// Where the program looks for the computer's shared preferences file during a test: a path in
// the test's temporary directory (not there until a test writes it), never /etc/kelvaro.
std::filesystem::path systemShared();

// Sets the process's time zone (a POSIX TZ rule, needing no zone files) for a test's scope, and
// puts the one before back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        if (const char* tz = std::getenv("TZ")) before_ = tz;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone()
    {
        if (before_) ::setenv("TZ", before_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> before_;
};
inline constexpr char kCentralEurope[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Ends the test program when the scope it guards has not ended within a minute of real time:
// a wait that never ends (a deadlock) would otherwise hang the suite, and a hung program may
// not even answer SIGTERM. It waits on a condition; it never sleeps.
class Watchdog {
public:
    explicit Watchdog(const char* what);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

// A row of a table of write faults: the fault, and the result and message it must give.
struct FaultCase {
    const char* name;
    FileFaults faults;
    int result;
    const char* message;
};

// One record as the instrument sends it: 1024 big-endian samples, then the acknowledgement.
std::vector<uint8_t> recordBytes(const std::function<int(int)>& sample);

// A link in front of another that records every write as its own chunk.
class TapLink final : public ByteLink {
public:
    explicit TapLink(ByteLink& inner) : inner_(inner) {}
    std::vector<std::vector<uint8_t>> writes;

    // The (stimulus, sampler) codes of every "p" command, in order.
    std::vector<std::pair<uint8_t, uint8_t>> portSelections() const;

    bool open() override { return inner_.open(); }
    bool setBaudRate(int b) override { return inner_.setBaudRate(b); }
    bool setDataCharacteristics(int d, int s, int p) override { return inner_.setDataCharacteristics(d, s, p); }
    bool setFlowControl(int mode, uint8_t on, uint8_t off) override { return inner_.setFlowControl(mode, on, off); }
    bool setTimeouts(int r, int w) override { return inner_.setTimeouts(r, w); }
    bool write(const uint8_t* data, size_t n, size_t* done) override
    {
        writes.emplace_back(data, data + n);
        return inner_.write(data, n, done);
    }
    bool read(uint8_t* data, size_t n, size_t* got) override { return inner_.read(data, n, got); }
    bool discardInput() override
    {
        discards.push_back(writes.size());
        return inner_.discardInput();
    }
    bool close() override { return inner_.close(); }

    // For each discard of stale input, how many writes had been made before it.
    std::vector<size_t> discards;

private:
    ByteLink& inner_;
};

// A link that records every write as its own chunk and answers reads from a script.
// Reads take what is queued; a read that finds less than asked for counts as a timeout.
class RecordingLink final : public ByteLink {
public:
    bool openOk = true, baudOk = true, dataOk = true, flowOk = true, timeoutsOk = true;
    bool closeOk = true;
    std::vector<std::vector<uint8_t>> writes;
    std::deque<uint8_t> rx;
    int timeouts = 0;
    int baud = 0, dataBits = 0, stopBits = -1, parity = -1, flowMode = -1;
    uint8_t xon = 0, xoff = 0;
    int readTimeoutMs = 0, writeTimeoutMs = 0;

    void queue(const std::vector<uint8_t>& bytes) { rx.insert(rx.end(), bytes.begin(), bytes.end()); }
    // Bytes written, all chunks joined.
    std::vector<uint8_t> written() const;

    bool open() override { return openOk; }
    bool setBaudRate(int b) override { baud = b; return baudOk; }
    bool setDataCharacteristics(int d, int s, int p) override
    {
        dataBits = d; stopBits = s; parity = p;
        return dataOk;
    }
    bool setFlowControl(int mode, uint8_t on, uint8_t off) override
    {
        flowMode = mode; xon = on; xoff = off;
        return flowOk;
    }
    bool setTimeouts(int r, int w) override
    {
        readTimeoutMs = r; writeTimeoutMs = w;
        return timeoutsOk;
    }
    bool write(const uint8_t* data, size_t n, size_t* done) override;
    bool read(uint8_t* data, size_t n, size_t* got) override;
    // The scripted answers stand for bytes still on their way: a discard keeps them.
    bool discardInput() override
    {
        ++discards;
        return true;
    }
    bool close() override { return closeOk; }
    int discards = 0;
};

}  // namespace kelvaro::test
