// A session started while another program (the sqlite3 shell) holds the results store's write
// lock: the session starts and the command says so, its readings name it, and its record is
// stored with the first reading once the store is free; a reading lost to the busy store comes
// back with an import, in the session.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "program/remote_control.h"
#include "program/results.h"
#include "sim_bench.h"
#include "store/log_import.h"
#include "store/record_ids.h"

extern char** environ;

namespace kelvaro {
namespace {

// The real sqlite3 shell holding a store's write lock (BEGIN IMMEDIATE) until release().
class ShellLock {
public:
    explicit ShellLock(const std::filesystem::path& store)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) posix_spawn_file_actions_addclose(&actions, fd);
        const std::string path = store.string();
        char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-bail"), const_cast<char*>(path.c_str()),
                        nullptr};
        if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toShell_ = in[1];
        fromShell_ = out[0];
        // The shell answers once it holds the lock; with -bail it ends instead when it cannot.
        say("BEGIN IMMEDIATE;\nSELECT 'held';\n");
        std::string answer;
        char c = 0;
        while (read(fromShell_, &c, 1) == 1 && c != '\n') answer += c;
        held_ = answer == "held";
    }
    ~ShellLock() { release(); }
    ShellLock(const ShellLock&) = delete;
    ShellLock& operator=(const ShellLock&) = delete;

    bool held() const { return held_; }
    void release()
    {
        if (toShell_ >= 0) {
            say("COMMIT;\n.quit\n");
            close(toShell_);
            toShell_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        if (fromShell_ >= 0) close(fromShell_);
        fromShell_ = -1;
        held_ = false;
    }

private:
    void say(const std::string& text)
    {
        if (toShell_ >= 0 && write(toShell_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) held_ = false;
    }
    pid_t pid_ = -1;
    int toShell_ = -1, fromShell_ = -1;
    bool held_ = false;
};

struct BusySessionStoreTest : test::OperatedBench {
    RemoteControl remote{p, b.desktop, "simulated"};

    void SetUp() override
    {
        OperatedBench::SetUp();
        p.state.prefs.logFreshAcquisition = false;   // LOG takes the reading on display at once
        ASSERT_TRUE(p.results.store);
        // A busy store fails a write at once instead of after its 5 s wait.
        std::string error;
        ASSERT_TRUE(p.results.store->execForTesting("PRAGMA busy_timeout = 0", &error)) << error;
    }
    void TearDown() override
    {
        remote.shutDown();
        OperatedBench::TearDown();
    }
    std::string ask(const std::string& line)
    {
        std::optional<std::string> answer;
        remote.submit(line, [&](std::string a) { answer = std::move(a); });
        remote.serve();
        return answer.value_or("<no answer>");
    }
};

TEST_F(BusySessionStoreTest, TheSessionStartsAndIsStoredWithItsFirstReading)
{
    test::Watchdog dog("a session on a busy store");
    ShellLock lock(p.workDir / kResultsFile);
    ASSERT_TRUE(lock.held());

    EXPECT_EQ(ask("SESS:QUICK"), "OK");
    ASSERT_EQ(p.state.session.isActiveFile, 1);
    const std::string queued = ask("SYST:ERR?");
    EXPECT_EQ(queued.rfind("2301,\"Results store: the session not stored yet: ", 0), 0u) << queued;
    EXPECT_NE(queued.find("It is stored with its next reading."), std::string::npos) << queued;
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"");
    // Its id is known all the same: STAT? answers for it.
    const std::string sessionUuid = p.results.sessionUuid;
    ASSERT_FALSE(sessionUuid.empty());
    EXPECT_EQ(ask("STAT?"), "{\"classes\":[]}");

    // A reading while the store is still held: logged, not stored, and said.
    scan("SN-1");
    EXPECT_EQ(p.state.session.readingCount, 1);
    EXPECT_NE(b.log().find("> ERROR #2301: Results store: the reading not stored: "), std::string::npos) << b.log();

    lock.release();
    p.ui.setText(PANEL, PANEL_MESSAGE, "");
    scan("SN-2");
    EXPECT_EQ(b.log().find("ERROR"), std::string::npos) << b.log();
    std::string error;
    std::vector<ReadingRow> rows = p.results.store->readings({}, &error);
    ASSERT_EQ(rows.size(), 1u) << error;
    EXPECT_EQ(rows[0].reading.serial, "SN-2");
    EXPECT_EQ(rows[0].reading.sessionUuid, sessionUuid);
    EXPECT_EQ(rows[0].session.uuid, sessionUuid);
    EXPECT_EQ(rows[0].session.kind, "quick");
    const std::string stats = ask("STAT?");
    EXPECT_NE(stats.find("\"count\":1,"), std::string::npos) << stats;

    // The reading the busy store lost comes back from the log, in its session.
    const ImportResult imported = importSessionLogs(*p.results.store, p.workDir, p.results.host);
    EXPECT_EQ(imported.added, 1);
    EXPECT_EQ(imported.known, 1);
    rows = p.results.store->readings({}, &error);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].reading.serial, "SN-1");
    EXPECT_EQ(rows[1].reading.sessionUuid, sessionUuid);
    EXPECT_EQ(p.results.store->sessions(&error).size(), 1u);
    EXPECT_NE(ask("STAT?").find("\"count\":2,"), std::string::npos);
}

}  // namespace
}  // namespace kelvaro
