#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "files/safe_file.h"
#include "test_support.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::readFile;

int filesIn(const fs::path& dir)
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

TEST(SafeFile, ACommittedFileReplacesTheOldOneWhole)
{
    std::ofstream("out.txt") << "old";
    FileFaults faults;
    SafeFile f(faults);
    ASSERT_TRUE(f.create("out.txt"));
    EXPECT_TRUE(f.write("new "));
    EXPECT_TRUE(f.printf("%3.3f,%d\n", 12.3456, 7));
    EXPECT_EQ(readFile("out.txt"), "old");   // nothing shows under the name before commit
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(readFile("out.txt"), "new 12.346,7\n");
    EXPECT_EQ(filesIn("."), 1);
}

// Each step that can fail leaves the previous file as it was and no temporary file behind.
TEST(SafeFile, AFailureAtAnyStepKeepsThePreviousFile)
{
    struct Case {
        const char* name;
        FileFaults faults;
        bool createOk, writeOk;
    };
    const Case cases[] = {
        {"create", {.create = true}, false, false},
        {"disk full", {.writeLimit = 10}, true, false},
        {"close", {.close = true}, true, true},
        {"rename", {.rename = true}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream("keep.txt", std::ios::trunc) << "previous";
        SafeFile f(c.faults);
        EXPECT_EQ(f.create("keep.txt"), c.createOk);
        // Larger than the buffer, so that the disk-full limit is met while writing.
        const std::string big(1 << 17, 'x');
        EXPECT_EQ(f.write(big), c.writeOk);
        EXPECT_FALSE(f.commit());
        EXPECT_EQ(readFile("keep.txt"), "previous");
        EXPECT_EQ(filesIn("."), 1);
    }
}

// The process a temporary file belongs to is read back from its name, and only from a name
// of the writer's own form.
TEST(SafeFile, ATemporaryNameTellsItsProcess)
{
    FileFaults faults;
    SafeFile f(faults);
    ASSERT_TRUE(f.create("a.tmp-1-2.csv"));
    const auto entry = fs::directory_iterator(".");
    ASSERT_NE(entry, fs::directory_iterator());
    EXPECT_EQ(temporaryOwner(entry->path().filename().string()), static_cast<long>(::getpid()));

    struct Case {
        const char* name;
        std::optional<long> owner;
    };
    const Case cases[] = {
        {".user.ini.tmp-4242-0", 4242},
        {".B1_report.docx.tmp-17-123", 17},
        {".a.tmp-5-6.tmp-7-8", 7},
        {"user.ini.tmp-4242-0", std::nullopt},        // no leading dot
        {"..tmp-4242-0", std::nullopt},               // no name
        {".a.tmp-4242", std::nullopt},                // no counter
        {".a.tmp-4242-", std::nullopt},
        {".a.tmp--0", std::nullopt},
        {".a.tmp-0-0", std::nullopt},                 // not a process
        {".a.tmp-042-0", std::nullopt},
        {".a.tmp-+42-0", std::nullopt},
        {".a.tmp-42-0x", std::nullopt},
        {".a.tmp-99999999999-0", std::nullopt},       // beyond any process ID
        {".a.tmp-4294967296-0", std::nullopt},
        {".a.TMP-42-0", std::nullopt},
        {".a.csv", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(temporaryOwner(c.name), c.owner);
    }
}

TEST(SafeFile, AFileInAMissingDirectoryCannotBeCreated)
{
    FileFaults faults;
    SafeFile f(faults);
    EXPECT_FALSE(f.create("no/such/dir/out.txt"));
    EXPECT_FALSE(f.write("x"));
    EXPECT_FALSE(f.commit());
}

TEST(SafeFile, AnUncommittedFileLeavesNothingBehind)
{
    FileFaults faults;
    {
        SafeFile f(faults);
        ASSERT_TRUE(f.create("gone.txt"));
        f.write("half");
    }
    EXPECT_EQ(filesIn("."), 0);
}

// Bytes written can be written over, still buffered or already on disk (an archive's header
// once its entry's size is known); past the end is refused, and the file is then lost.
TEST(SafeFile, BytesWrittenAreWrittenOverInPlace)
{
    FileFaults faults;
    SafeFile f(faults);
    ASSERT_TRUE(f.create("out.bin"));
    const std::string big(20000, 'b');   // past the buffer: its start is on disk
    ASSERT_TRUE(f.write("head" + big));
    ASSERT_TRUE(f.write("tail"));
    EXPECT_EQ(f.size(), 20008);
    EXPECT_TRUE(f.overwrite(0, "HE"));
    EXPECT_TRUE(f.overwrite(20004, "TAIL"));
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(readFile("out.bin"), "HEad" + big + "TAIL");

    for (const long at : {-1L, 3L, 5L}) {
        SCOPED_TRACE(at);
        SafeFile g(faults);
        ASSERT_TRUE(g.create("short.bin"));
        ASSERT_TRUE(g.write("abcd"));
        EXPECT_FALSE(g.overwrite(at, "xy"));
        EXPECT_FALSE(g.write("more"));
        EXPECT_FALSE(g.commit());
        EXPECT_FALSE(fs::exists("short.bin"));
    }
}

// One log line appended, opened, written and closed as the session log is.
bool appendLine(const FileFaults& faults, const std::string& path, std::string_view line)
{
    LogFile log(faults);
    const bool appended = log.open(path, false) && log.append(line);
    return log.close() && appended;
}

TEST(LogFile, LinesAreAddedAndAFailedOneLeavesTheOthersWhole)
{
    std::ofstream("log.csv") << "head\n";
    FileFaults faults;
    EXPECT_TRUE(appendLine(faults, "log.csv", "one\n"));
    faults.append = true;
    EXPECT_FALSE(appendLine(faults, "log.csv", "two\n"));
    EXPECT_FALSE(appendLine(FileFaults{}, "missing.csv", "x\n"));
    EXPECT_EQ(readFile("log.csv"), "head\none\n");
    EXPECT_FALSE(fs::exists("missing.csv"));
}

}  // namespace
}  // namespace kelvaro
