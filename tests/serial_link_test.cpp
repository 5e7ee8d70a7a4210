#include "instrument/serial_link.h"

// termios2 comes from the kernel headers; <termios.h> would clash with them.
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "base/clock.h"

namespace kelvaro {
namespace {

// A pseudo-terminal: the test holds the master end, the link opens the slave path.
struct Pty {
    int master = -1;
    std::string slavePath;

    Pty()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        char name[128] = {};
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0)
            ADD_FAILURE() << "cannot make a pseudo-terminal";
        slavePath = name;
    }
    ~Pty() { closeMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void closeMaster()
    {
        if (master >= 0) ::close(master);
        master = -1;
    }

    void send(const std::vector<uint8_t>& bytes) const
    {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Takes n bytes from the master end; the poll bound only guards against a hang.
    std::vector<uint8_t> receive(size_t n) const
    {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t r = ::read(master, out.data() + got, n - got);
            if (r <= 0) break;
            got += static_cast<size_t>(r);
        }
        out.resize(got);
        return out;
    }

    // Whether bytes sent from the master end wait to be read at the slave end, seen through a
    // second descriptor; the poll bound only guards against a hang.
    bool slaveReadable() const
    {
        const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        pollfd p{fd, POLLIN, 0};
        const bool readable = fd >= 0 && ::poll(&p, 1, 5000) > 0;
        if (fd >= 0) ::close(fd);
        return readable;
    }

    // The slave's settings as the kernel holds them, read through a second descriptor.
    termios2 slaveTermios() const
    {
        termios2 tio{};
        const int fd = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        if (fd >= 0) {
            EXPECT_EQ(::ioctl(fd, TCGETS2, &tio), 0);
            ::close(fd);
        }
        return tio;
    }
};

// Opens and sets up the link the way the program does.
bool configure(SerialLink& link)
{
    return link.open() && link.setBaudRate(kBaudRate) && link.setDataCharacteristics(8, 0, 0) &&
           link.setFlowControl(0, kXonChar, kXoffChar) &&
           link.setTimeouts(kLineTimeoutMs, kLineTimeoutMs);
}

std::vector<uint8_t> pattern(size_t n, uint8_t first)
{
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(SerialLink, ConfiguresTheLineForTheInstrument)
{
    Pty pty;
    ManualClock clock;
    SerialLink link(pty.slavePath, clock);
    ASSERT_TRUE(configure(link));

    const termios2 tio = pty.slaveTermios();
    EXPECT_EQ(tio.c_cflag & CBAUD, tcflag_t{BOTHER});
    EXPECT_EQ(tio.c_ispeed, speed_t{kBaudRate});
    EXPECT_EQ(tio.c_ospeed, speed_t{kBaudRate});
    EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | IXANY | BRKINT), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VSTART], kXonChar);
    EXPECT_EQ(tio.c_cc[VSTOP], kXoffChar);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // Only 8 data bits, no parity, and one or two stop bits.
    struct Case {
        int dataBits, stopBits, parity;
        bool ok;
        bool twoStopBits;
    };
    for (const Case& c : {Case{8, 2, 0, true, true}, Case{8, 0, 0, true, false},
                          Case{7, 0, 0, false, false}, Case{8, 1, 0, false, false},
                          Case{8, 0, 2, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.dataBits << "/" << c.stopBits << "/" << c.parity);
        EXPECT_EQ(link.setDataCharacteristics(c.dataBits, c.stopBits, c.parity), c.ok);
        EXPECT_EQ((pty.slaveTermios().c_cflag & CSTOPB) != 0, c.twoStopBits);
    }
    EXPECT_FALSE(link.setFlowControl(1, kXonChar, kXoffChar));
    EXPECT_EQ(clock.nowMicros(), 0);
}

TEST(SerialLink, MovesBytesBothWaysWithoutWaiting)
{
    Pty pty;
    ManualClock clock;
    SerialLink link(pty.slavePath, clock);
    ASSERT_TRUE(configure(link));

    // Includes CR, LF, XON/XOFF and control characters, which a raw line passes untouched.
    const std::vector<uint8_t> command = pattern(256, 0);
    size_t written = 0;
    ASSERT_TRUE(link.write(command.data(), command.size(), &written));
    EXPECT_EQ(written, command.size());
    EXPECT_EQ(pty.receive(command.size()), command);

    // A 2048-byte record followed by its one-byte acknowledgement.
    const std::vector<uint8_t> reply = pattern(2048 + 1, 7);
    pty.send(reply);
    std::vector<uint8_t> record(2048), ack(1);
    size_t got = 0;
    ASSERT_TRUE(link.read(record.data(), record.size(), &got));
    EXPECT_EQ(got, record.size());
    ASSERT_TRUE(link.read(ack.data(), ack.size(), &got));
    EXPECT_EQ(got, 1u);
    record.insert(record.end(), ack.begin(), ack.end());
    EXPECT_EQ(record, reply);
    EXPECT_EQ(clock.nowMicros(), 0);
}

TEST(SerialLink, ShortReadReturnsAfterTheReadTimeout)
{
    struct Case {
        size_t available, asked;
        int timeoutMs;
    };
    for (const Case& c : {Case{3, 10, kLineTimeoutMs}, Case{0, 4, kLineTimeoutMs}, Case{5, 6, 35}}) {
        SCOPED_TRACE(testing::Message() << c.available << " of " << c.asked << " in "
                                        << c.timeoutMs << " ms");
        Pty pty;
        ManualClock clock;
        clock.advanceMicros(1000);
        SerialLink link(pty.slavePath, clock);
        ASSERT_TRUE(configure(link));
        ASSERT_TRUE(link.setTimeouts(c.timeoutMs, kLineTimeoutMs));
        const std::vector<uint8_t> sent = pattern(c.available, 0x6F);
        if (!sent.empty()) pty.send(sent);

        std::vector<uint8_t> buf(c.asked);
        size_t got = 99;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(link.read(buf.data(), buf.size(), &got));
        const auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(got, c.available);
        EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + static_cast<long>(got)), sent);
        EXPECT_EQ(clock.nowMicros(), 1000 + int64_t{c.timeoutMs} * 1000);
        // The timeout passed on the manual clock only.
        EXPECT_LT(spent, std::chrono::milliseconds(c.timeoutMs));
    }
}

TEST(SerialLink, DiscardingInputDropsWhatHasArrivedAndNothingLater)
{
    Pty pty;
    ManualClock clock;
    SerialLink link(pty.slavePath, clock);
    ASSERT_TRUE(configure(link));
    pty.send({0x06, 0x5A});   // a late acknowledgement and a stray byte
    ASSERT_TRUE(pty.slaveReadable());
    ASSERT_TRUE(link.discardInput());
    uint8_t buf[4] = {};
    size_t got = 99;
    ASSERT_TRUE(link.read(buf, 1, &got));
    EXPECT_EQ(got, 0u);
    pty.send({0x2E});
    ASSERT_TRUE(link.read(buf, 1, &got));
    ASSERT_EQ(got, 1u);
    EXPECT_EQ(buf[0], 0x2E);
    // Nothing went on the wire.
    pollfd p{pty.master, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SerialLink, RefusesAnythingButATerminalAndSaysWhy)
{
    { std::ofstream("notes.txt") << "keep me\n"; }
    std::filesystem::create_directory("folder");
    ASSERT_EQ(::mkfifo("pipe", 0600), 0);
    struct Case {
        const char* path;
        const char* why;
    };
    for (const Case& c : {Case{"no-such-device", "no-such-device: No such file or directory"},
                          Case{"notes.txt", "notes.txt is not a serial device (not a character device)"},
                          Case{"folder", "folder is not a serial device (not a character device)"},
                          Case{"pipe", "pipe is not a serial device (not a character device)"},
                          Case{"/dev/null", "/dev/null is not a serial device (not a terminal)"},
                          Case{"/dev/zero", "/dev/zero is not a serial device (not a terminal)"},
                          Case{"/dev/full", "/dev/full is not a serial device (not a terminal)"}}) {
        SCOPED_TRACE(c.path);
        ManualClock clock;
        SerialLink link(c.path, clock);
        EXPECT_FALSE(link.open());
        EXPECT_EQ(link.openError(), c.why);
        uint8_t byte = 'i';
        size_t written = 99;
        EXPECT_FALSE(link.write(&byte, 1, &written));
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(contents("notes.txt"), "keep me\n");

    Pty pty;
    ManualClock clock;
    SerialLink link(pty.slavePath, clock);
    EXPECT_TRUE(link.open());
    EXPECT_EQ(link.openError(), "");
}

TEST(SerialLink, TakesThePortForItselfAndRefusesOneInUse)
{
    Pty pty;
    ManualClock clock;
    SerialLink first(pty.slavePath, clock), second(pty.slavePath, clock);
    ASSERT_TRUE(configure(first));
    // Exclusive mode keeps other users' opens out (root is let through, hence the lock too).
    {
        const int fd = ::open(pty.slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        int exclusive = 0;
        ASSERT_EQ(::ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        ::close(fd);
    }
    EXPECT_FALSE(second.open());
    EXPECT_EQ(second.openError(), pty.slavePath + " is in use by another program");
    // The first link still works.
    pty.send({0x2E});
    uint8_t byte = 0;
    size_t got = 0;
    ASSERT_TRUE(first.read(&byte, 1, &got));
    EXPECT_EQ(got, 1u);

    ASSERT_TRUE(first.close());
    EXPECT_TRUE(second.open());
}

TEST(SerialLink, FailsWhenTheLineIsNotThere)
{
    ManualClock clock;
    uint8_t byte = 0x55;
    size_t count = 99;

    SerialLink missing("no-such-serial-device", clock);
    EXPECT_FALSE(missing.open());

    // Every call on a link that is not open fails, before and after a close.
    Pty pty;
    SerialLink link(pty.slavePath, clock);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (SerialLink* l : {&missing, &link}) {
            EXPECT_FALSE(l->setBaudRate(kBaudRate));
            EXPECT_FALSE(l->setDataCharacteristics(8, 0, 0));
            EXPECT_FALSE(l->setFlowControl(0, kXonChar, kXoffChar));
            EXPECT_FALSE(l->setTimeouts(kLineTimeoutMs, kLineTimeoutMs));
            EXPECT_FALSE(l->write(&byte, 1, &count));
            EXPECT_EQ(count, 0u);
            count = 99;
            EXPECT_FALSE(l->read(&byte, 1, &count));
            EXPECT_EQ(count, 0u);
            EXPECT_FALSE(l->close());
        }
        if (round == 0) {
            ASSERT_TRUE(configure(link));
            EXPECT_FALSE(link.open());
            ASSERT_TRUE(link.close());
        }
    }

    // A hung-up line ends a read with an error at once instead of spinning to the deadline.
    ASSERT_TRUE(configure(link));
    pty.closeMaster();
    EXPECT_FALSE(link.read(&byte, 1, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(clock.nowMicros(), 0);
    EXPECT_TRUE(link.close());
}

}  // namespace
}  // namespace kelvaro
