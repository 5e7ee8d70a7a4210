// The supervisors' file: PINs kept only as Argon2id hashes, a right and a wrong PIN, a file
// others could write refused, and `kelvaro-results supervisor` adding, listing and removing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <sstream>

#include "files/supervisor_file.h"
#include "store/results_tool.h"
#include "test_support.h"

namespace kelvaro {
namespace {

// A status of -1 is one that none of the tests expects, so a result never filled in cannot pass
// for a success or a refusal.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// The tool with the PINs it is to read, and this test's user as the file's owner.
ToolRun supervisorTool(const std::vector<std::string>& words, std::deque<std::string> pins = {}, bool askTwice = false)
{
    SupervisorAccess access;
    access.owner = geteuid();
    access.askTwice = askTwice;
    // Each call takes the next PIN from the front of the queue, and an empty queue answers as a
    // user who gave none. The queue is held by reference to this function's own parameter, so the
    // callback must not be used after the function returns.
    access.readPin = [&pins](const std::string&) -> std::optional<std::string> {
        if (pins.empty()) return std::nullopt;
        std::string pin = pins.front();
        pins.pop_front();
        return pin;
    };
    std::vector<std::string> args = {"supervisor"};
    args.insert(args.end(), words.begin(), words.end());
    std::ostringstream out, err;
    ToolRun r;
    r.status = runResultsTool(args, out, err, {}, access);
    r.out = out.str();
    r.err = err.str();
    return r;
}

TEST(SupervisorFile, ThePinsAreKeptAsArgon2idHashesAndChecked)
{
    const std::filesystem::path path = supervisorFilePath();
    // The supervisors' file lies beside the shared preferences file, which the test listener
    // places in the temporary directory. This is what keeps the tests off the computer's real
    // files.
    EXPECT_EQ(path.parent_path(), test::systemShared().parent_path());

    // With askTwice on, the tool reads the PIN a second time to confirm it, so two equal ones are
    // queued. QA-2 below is added without that and needs just one.
    ToolRun r = supervisorTool({"add", "SUP-7"}, {"482913", "482913"}, true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "supervisor SUP-7 added\n");
    r = supervisorTool({"add", "QA-2"}, {"open sesame"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string text = test::readFile(path);
    // The whole raw text is searched, so a PIN left in clear would be found wherever it stood in
    // the file.
    EXPECT_EQ(text.find("482913"), std::string::npos);
    EXPECT_EQ(text.find("open sesame"), std::string::npos);
    const std::vector<std::string> lines = test::lines(text);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("SUP-7:$argon2id$v=19$")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("QA-2:$argon2id$v=19$")) << lines[1];
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask also takes in the set-user, set-group and sticky bits, so the mode must be exactly
    // 0644: written by the owner, read by everyone.
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    std::string error;
    const std::optional<SupervisorFile> file = readSupervisorFile(path, geteuid(), &error);
    ASSERT_TRUE(file) << error;
    // The wrong PINs are a last digit changed, none at all, and one that is right for another
    // badge. A badge not in the file fails too, even with a PIN that is valid elsewhere.
    EXPECT_TRUE(checkSupervisorPin(*file, "SUP-7", "482913"));
    EXPECT_FALSE(checkSupervisorPin(*file, "SUP-7", "482914"));
    EXPECT_FALSE(checkSupervisorPin(*file, "SUP-7", ""));
    EXPECT_FALSE(checkSupervisorPin(*file, "QA-2", "482913"));   // another's PIN
    EXPECT_TRUE(checkSupervisorPin(*file, "QA-2", "open sesame"));
    EXPECT_FALSE(checkSupervisorPin(*file, "NOBODY", "482913"));

    r = supervisorTool({"list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "SUP-7\nQA-2\n");

    // A new PIN for a badge there; the old one no longer works.
    r = supervisorTool({"add", "SUP-7"}, {"555111"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "supervisor SUP-7: PIN changed\n");
    r = supervisorTool({"remove", "QA-2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The file is read afresh because the entries held in `file` date from before the change.
    const std::optional<SupervisorFile> after = readSupervisorFile(path, geteuid(), &error);
    ASSERT_TRUE(after) << error;
    // One entry is left of the three adds: the second add of SUP-7 replaced its line instead of
    // appending another, and QA-2 was removed.
    ASSERT_EQ(after->entries.size(), 1u);
    EXPECT_TRUE(checkSupervisorPin(*after, "SUP-7", "555111"));
    EXPECT_FALSE(checkSupervisorPin(*after, "SUP-7", "482913"));
    EXPECT_FALSE(checkSupervisorPin(*after, "QA-2", "open sesame"));
}

// What the tool refuses leaves the file as it was.
TEST(SupervisorFile, TheToolRefusesWhatItCannotKeep)
{
    // One supervisor is stored first, so a refusal that emptied or rewrote the file would show.
    ASSERT_EQ(supervisorTool({"add", "SUP-7"}, {"482913"}).status, 0);
    const std::string before = test::readFile(supervisorFilePath());
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::deque<std::string> pins;
        bool askTwice;
        int status;
        const char* says;
    };
    // Status 2 answers words that are wrong as typed, status 1 a request that fails on its PIN or
    // on what the file holds. A colon is refused in a badge because it separates badge from hash
    // in each line. "12345" is one character below the minimum of six, and 482931 is 482913 with
    // its last two digits swapped.
    const std::vector<Case> cases = {
        {"a PIN on the command line", {"add", "SUP-8", "482913"}, {}, false, 2, "the PIN is asked for, never given here"},
        {"a short PIN", {"add", "SUP-8"}, {"12345"}, false, 1, "a PIN has at least 6 characters"},
        {"two PINs that differ", {"add", "SUP-8"}, {"482913", "482931"}, true, 1, "the two PINs differ: nothing changed"},
        {"no PIN", {"add", "SUP-8"}, {}, false, 1, "no PIN given"},
        {"a badge with a colon", {"add", "A:B"}, {"482913"}, false, 2, "a badge holds no ':', space or control character"},
        {"an unknown badge removed", {"remove", "SUP-9"}, {}, false, 1, "no supervisor SUP-9 in"},
        {"an unknown verb", {"show"}, {}, false, 2, "unknown word show"},
    };
    for (const Case& c : cases) {
        // The pins are copied into the call, so the table stays as it was although the tool uses
        // them up.
        const ToolRun r = supervisorTool(c.words, c.pins, c.askTwice);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(test::readFile(supervisorFilePath()), before) << c.name;
    }
}

TEST(SupervisorFile, AFileOthersCouldWriteIsRefused)
{
    const std::filesystem::path path = supervisorFilePath();
    ASSERT_EQ(supervisorTool({"add", "SUP-7"}, {"482913"}).status, 0);
    const std::filesystem::path folder = path.parent_path();
    // Each `make` breaks one thing and its `undo` must put exactly that back, or the next case
    // would be refused for the wrong reason.
    struct Case {
        const char* name;
        std::function<void()> make, undo;
        const char* says;
    };
    // 0664 adds the group's write bit (020) and 0646 the write bit of all others (002). The folder
    // counts as well, because whoever can write there can put another file under the same name
    // even when the file itself is protected.
    const std::vector<Case> cases = {
        {"the file writable by its group", [&] { chmod(path.c_str(), 0664); }, [&] { chmod(path.c_str(), 0644); },
         "may be written by others (mode 0664): only its owner may write it (chmod go-w"},
        {"the file writable by all", [&] { chmod(path.c_str(), 0646); }, [&] { chmod(path.c_str(), 0644); },
         "may be written by others (mode 0646)"},
        {"its folder writable by all", [&] { chmod(folder.c_str(), 0777); }, [&] { chmod(folder.c_str(), 0755); },
         "may be written by others (mode 0777)"},
        {"a link in its place",
         [&] {
             // The link leads to the same good file, now called "real", so the refusal can come
             // only from the link itself.
             std::filesystem::rename(path, folder / "real");
             std::filesystem::create_symlink("real", path);
         },
         [&] {
             // Removing a symbolic link leaves its target alone, so the real file is still there
             // to be renamed back.
             std::filesystem::remove(path);
             std::filesystem::rename(folder / "real", path);
         },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        c.make();
        std::string error;
        EXPECT_FALSE(readSupervisorFile(path, geteuid(), &error)) << c.name;
        EXPECT_NE(error.find("Supervisors' file refused: "), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        // Nor is it written to.
        const ToolRun r = supervisorTool({"add", "SUP-8"}, {"482913"});
        // The badge and PIN are acceptable, which leaves the state of the file or folder as the
        // reason for the failure.
        EXPECT_EQ(r.status, 1) << c.name;
        // This is reached even when a check above failed, since EXPECT, unlike ASSERT, lets the
        // test go on.
        c.undo();
    }
    std::string error;
    // Reading succeeds again, so the undo steps worked and the refusal below is due to the owner
    // alone.
    ASSERT_TRUE(readSupervisorFile(path, geteuid(), &error)) << error;

    // The program asks for root's file: one of an ordinary user is refused.
    if (geteuid() == kRootUid) {
        // Under root the file is root's own and would be accepted, so it is first given to an
        // ordinary user id. Any other user running the test already owns it and could not give it
        // away.
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(readSupervisorFile(path, kRootUid, &error));
    EXPECT_NE(error.find(", not root: only root may write the supervisors' file (chown root:root"), std::string::npos)
        << error;
}

// The test starts in a fresh directory, so the file does not exist yet. Its absence is an error
// with advice, and `list` reports it with status 1 instead of showing an empty list.
TEST(SupervisorFile, WithoutTheFileNoOverrideCanBeGiven)
{
    std::string error;
    EXPECT_FALSE(readSupervisorFile(supervisorFilePath(), geteuid(), &error));
    EXPECT_EQ(error, "No supervisors' file (" + supervisorFilePath().string() +
                         "): no supervisor can allow readings. Root adds a supervisor with 'kelvaro-results "
                         "supervisor add BADGE'.");
    const ToolRun r = supervisorTool({"list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No supervisors' file"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kelvaro
