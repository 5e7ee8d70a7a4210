/*
 * Gives each test a private directory and the means to feed the program and look at what it
 * produced. A listener, registered before main runs, enters a new temporary directory at each
 * test's start and sets KELVARO_SYSTEM_INI, which systemShared() reads back. Both are state of the
 * whole process, so tests sharing a process must run one after another. The links keep the written
 * chunks apart for later inspection, and the watchdog turns a deadlock into an abort.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "program/program.h"
#include "ui/panel_ids.h"

namespace kelvaro::test {

void loadPanels(Program& p)
{
    p.ui.loadPanel(PANEL);
    p.ui.loadPanel(SESSION);
    p.ui.loadMenuBar(PANEL);
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    // A final line end adds no empty line: "a\nb\n" gives two lines, and an empty text none.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

Watchdog::Watchdog(const char* what)
    : thread_([this, what] {
          std::unique_lock lock(mutex_);
          // The predicate covers a scope that ended before this thread began to wait, as well as
          // spurious wake-ups.
          if (!done_.wait_for(lock, std::chrono::seconds(60), [this] { return finished_; })) {
              std::fprintf(stderr, "%s: still waiting after 60 s, a deadlock\n", what);
              std::abort();
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        // Setting the flag under the lock keeps the notification from falling between the waiter's
        // check and its sleep. The join then ends the thread before the members it uses are
        // destroyed.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
    thread_.join();
}

std::vector<uint8_t> recordBytes(const std::function<int(int)>& sample)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 1024; ++i) {
        // The high byte goes first: 300 (0x012C) is sent as 0x01, 0x2C. With the closing byte a
        // record is 2049 bytes long.
        const int v = sample(i);
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    b.push_back(0x06);
    return b;
}

std::vector<std::pair<uint8_t, uint8_t>> TapLink::portSelections() const
{
    std::vector<std::pair<uint8_t, uint8_t>> ports;
    // The command letter and its two codes must be separate, adjacent writes to be found. Writing
    // the bound as i + 1 avoids wrapping below zero when nothing was written.
    for (size_t i = 0; i + 1 < writes.size(); ++i)
        if (writes[i] == std::vector<uint8_t>{'p'} && writes[i + 1].size() == 2)
            ports.emplace_back(writes[i + 1][0], writes[i + 1][1]);
    return ports;
}

std::vector<uint8_t> RecordingLink::written() const
{
    std::vector<uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

bool RecordingLink::write(const uint8_t* data, size_t n, size_t* done)
{
    writes.emplace_back(data, data + n);
    if (done) *done = n;
    return true;
}

bool RecordingLink::read(uint8_t* data, size_t n, size_t* got)
{
    // A short read still succeeds and returns at once: asked for 10 bytes with 4 queued, it gives
    // 4 and counts one timeout.
    const size_t k = std::min(n, rx.size());
    std::copy_n(rx.begin(), k, data);
    rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(k));
    if (k < n) ++timeouts;
    if (got) *got = k;
    return true;
}

namespace {

// Gives each test a fresh temporary working directory and removes it afterwards. The shared
// preferences file is looked for there too (systemShared()), so a /etc/kelvaro/kelvaro.ini of
// the computer running the tests, or of the programs they start, counts in none of them.
class TempDirListener final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        previous_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kelvaro-test-XXXXXX").string();
        // mkdtemp writes the final name into the string itself. Without a directory the run is
        // aborted, as the test would otherwise work in the caller's folder.
        if (!mkdtemp(tmpl.data())) std::abort();
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
        setenv("KELVARO_SYSTEM_INI", (dir_ / "etc-kelvaro" / "kelvaro.ini").c_str(), 1);
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        // The directory is left before it is deleted, and a failed deletion is ignored instead of
        // throwing.
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path previous_, dir_;
};

// GoogleTest takes ownership of the listener, so it is not deleted here.
const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TempDirListener);
    return true;
}();

}  // namespace

std::filesystem::path systemShared()
{
    const char* path = std::getenv("KELVARO_SYSTEM_INI");
    return path ? path : "";
}

std::map<std::string, std::string> unzip(const std::filesystem::path& path)
{
    std::map<std::string, std::string> parts;
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!z) return parts;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f || zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::string bytes(st.size, '\0');
        // A part that cannot be read in full is left out, not returned cut short.
        if (zip_fread(f, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size)) parts[st.name] = bytes;
        zip_fclose(f);
    }
    zip_close(z);
    return parts;
}

}  // namespace kelvaro::test
