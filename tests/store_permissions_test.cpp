// A store this user cannot write, or whose files beside it were left read-only, as an ordinary
// user meets it (root ignores permissions: run as root, each case opens the store in a child
// process that has become "nobody"). A store made read-only is refused with why, before SQLite
// opens it, so nothing is left read-only beside it; a shared-memory file left read-only from
// such a time is made writable again when it is ours, and named when it is not.
#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "store/results_store.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

struct User {
    uid_t uid;
    gid_t gid;
    bool become;   // the child takes this user (the tests run as root)
};

std::optional<User> unprivilegedUser()
{
    if (geteuid() != 0) return User{geteuid(), getegid(), false};
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return std::nullopt;
    return User{nobody->pw_uid, nobody->pw_gid, true};
}

// Runs what in a child process as the user; what it returns, or why it could not run.
std::string runAs(const User& user, const std::function<std::string()>& what)
{
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        if (user.become && (setgroups(0, nullptr) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)) _exit(2);
        const std::string said = what();
        const bool written = write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        _exit(written ? 0 : 3);
    }
    close(out[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed: " + std::to_string(status);
    return said;
}

// Opens the store and stores a reading: "stored", or why not. (A shared-memory file SQLite
// cannot write fails the write: "attempt to write a readonly database".)
std::string openAndStore()
{
    std::string error;
    auto store = ResultsStore::open("results.sqlite", &error);
    if (!store) return error;
    StoredReading r;
    r.logPath = "sessions/P/P_log.csv";
    r.logLine = 2;
    return store->addReading(r, &error) ? "stored" : error;
}

TEST(StorePermissions, AStoreThatCannotBeWrittenIsNamedAndALeftoverReadOnlyFileMended)
{
    const std::optional<User> user = unprivilegedUser();
    if (!user) GTEST_SKIP() << "no unprivileged user to run as";
    struct Case {
        const char* name;
        std::function<void()> prepare;   // as the test's user, on a store the user owns
        const char* said;                // what opening and storing says
        bool asRoot;                     // needs root to prepare (a file of another user)
    };
    auto own = [&](const char* path) { return !user->become || chown(path, user->uid, user->gid) == 0; };
    const Case cases[] = {
        {"the store read-only", [] { chmod("results.sqlite", 0444); },
         "results.sqlite: cannot be written (Permission denied): make it writable for this user (chmod u+w "
         "results.sqlite)",
         false},
        {"its shared memory left read-only", [&] {
             std::ofstream("results.sqlite-shm");
             own("results.sqlite-shm");
             chmod("results.sqlite-shm", 0444);
         },
         "stored", false},
        {"another user's shared memory read-only", [] {
             std::ofstream("results.sqlite-shm");
             chmod("results.sqlite-shm", 0444);
         },
         "results.sqlite: results.sqlite-shm beside it cannot be written (Permission denied), though the store can: "
         "make it writable (chmod u+w results.sqlite-shm) or remove it while no program has the store open",
         true},
        {"its folder read-only", [] { chmod(".", 0555); },
         "results.sqlite: its folder . cannot be written (Permission denied), and the store keeps its write-ahead "
         "log there",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asRoot && !user->become) continue;   // only root makes another user's file
        chmod(".", 0755);
        for (const char* f : {"results.sqlite", "results.sqlite-wal", "results.sqlite-shm"}) fs::remove(f);
        { ResultsStore::open("results.sqlite", nullptr); }   // made, and closed: nothing beside it
        ASSERT_TRUE(own(".") && own("results.sqlite"));
        ASSERT_FALSE(fs::exists("results.sqlite-shm"));
        c.prepare();
        EXPECT_EQ(runAs(*user, openAndStore), c.said);
        // A store refused before SQLite opened it leaves nothing read-only behind.
        if (std::string(c.name) == "the store read-only") {
            EXPECT_FALSE(fs::exists("results.sqlite-shm"));
            chmod("results.sqlite", 0644);
            EXPECT_EQ(runAs(*user, openAndStore), "stored");
        }
    }
    chmod(".", 0755);
}

}  // namespace
}  // namespace kelvaro
