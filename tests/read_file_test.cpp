// The whole-file reader that Load Settings, Recall Waveform and the definitions file use: a name
// that is not a regular file is refused at once, with a reason, whatever it is.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "files/read_file.h"
#include "program/session_panel.h"
#include "program/settings_file.h"
#include "program/waveform_file.h"
#include "sim_bench.h"
#include "test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

// A Unix socket file bound in the current directory; the descriptor is closed, the file stays.
void makeSocketFile(const char* name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, name, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::close(fd), 0);
}

TEST(ReadFile, AnythingButARegularFileIsRefusedAtOnceWithItsKind)
{
    // A named pipe nobody writes to would block an ordinary open until a writer comes.
    test::Watchdog dog("reading a named pipe without a writer");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    fs::create_directory("folder");
    makeSocketFile("sock");
    std::ofstream("plain.txt") << "two\nlines\n";
    ASSERT_EQ(::symlink("plain.txt", "link.txt"), 0);

    const struct {
        const char* path;
        const char* refusal;
    } refused[] = {
        {"pipe", "It is a named pipe, not a regular file."},
        {"folder", "It is a folder, not a regular file."},
        {"sock", "It is a socket, not a regular file."},
        {"/dev/null", "It is a device, not a regular file."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        const FileRead r = readFileUpTo(c.path, 1024);
        EXPECT_FALSE(r.opened);
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.bytes, "");
        EXPECT_EQ(openFailureText("Could not open Kelvaro file.", r),
                  std::string("Could not open Kelvaro file. ") + c.refusal);
    }

    // A regular file, also through a link to it, reads whole; a missing one is not refused,
    // only not there.
    for (const char* path : {"plain.txt", "link.txt"}) {
        const FileRead r = readFileUpTo(path, 1024);
        EXPECT_TRUE(r.opened && r.complete && !r.readFailed && !r.closeFailed) << path;
        EXPECT_EQ(r.bytes, "two\nlines\n");
        EXPECT_EQ(r.refusal, "");
    }
    const FileRead cut = readFileUpTo("plain.txt", 4);
    EXPECT_TRUE(cut.opened && !cut.complete);
    EXPECT_EQ(cut.bytes, "two\n");
    const FileRead missing = readFileUpTo("missing.txt", 1024);
    EXPECT_FALSE(missing.opened);
    EXPECT_EQ(missing.refusal, "");
    EXPECT_EQ(openFailureText("Could not open Kelvaro file.", missing), "Could not open Kelvaro file.");
}

// Each file the operator picks may be a named pipe: the program answers at once and says why.
TEST(ReadFile, ANamedPipePickedForAnyFileIsRefusedWithTheReason)
{
    test::Watchdog dog("loading a named pipe without a writer");
    test::ProgramBench b;
    Program& p = b.start();
    ASSERT_EQ(b.result, 1);
    const std::string pipe = (p.workDir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    const struct {
        const char* name;
        std::function<int()> load;
        int result;
        std::function<std::string()> shown;
        const char* message;
    } cases[] = {
        {"Load Settings", [&] { return loadSettings(p, 0); }, -2, [&] { return b.log(); },
         "> ERROR #2232: Could not load settings from disk. It is a named pipe, not a regular file.\n"},
        {"Recall Waveform", [&] { return recallWaveform(p); }, -2, [&] { return b.log(); },
         "> ERROR #2192: Could not open Kelvaro file. It is a named pipe, not a regular file.\n"},
        {"definitions file", [&] { return defineSession(p); }, -1,
         [&] { return p.ui.getText(SESSION, SESSION_ERROR); },
         "ERROR #2031: Error opening definitions file. It is a named pipe, not a regular file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.ui.setText(PANEL, PANEL_MESSAGE, "");
        b.desktop.fileAnswers = {pipe};
        EXPECT_EQ(c.load(), c.result);
        EXPECT_EQ(c.shown(), c.message);
    }
}

}  // namespace
}  // namespace kelvaro
