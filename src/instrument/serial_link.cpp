#include "instrument/serial_link.h"

// termios2 comes from the kernel headers; <termios.h> would clash with them.
#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace kelvaro {

namespace {

// Reads the line settings, lets change() edit them and writes them back.
template <class Change>
bool updateTermios(int fd, Change&& change)
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
    if (!change(tio)) return false;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

// True when the other end has gone: a hung-up tty keeps polling readable but reads nothing.
bool hungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Every answer ends in a short USB packet that the converter holds until its latency timer runs
// out: 16 ms by default under the kernel's FTDI driver, which low-latency mode makes 1 ms. A
// device without the mode (or without the ioctl) works as it is, only slower.
void requestLowLatency(int fd)
{
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY) != 0) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &ss);
}

}  // namespace

SerialLink::SerialLink(std::string path, Clock& clock) : path_(std::move(path)), clock_(clock) {}

SerialLink::~SerialLink()
{
    if (fd_ >= 0) close();
}

bool SerialLink::refuse(const std::string& why)
{
    openError_ = why;
    return false;
}

bool SerialLink::open()
{
    if (fd_ >= 0) return false;
    openError_.clear();
    // Anything but a character device (a file, a folder, a pipe) is refused before it is opened.
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return refuse(path_ + ": " + std::strerror(errno));
    if (!S_ISCHR(st.st_mode)) return refuse(path_ + " is not a serial device (not a character device)");

    // Stays non-blocking: every wait goes through the clock with a deadline.
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == EBUSY) return refuse(path_ + " is in use by another program");
        return refuse(path_ + ": " + std::strerror(errno));
    }
    // Checked again on the open descriptor: the path may have changed meanwhile.
    const auto fail = [&](const std::string& why) {
        ::close(fd);
        return refuse(why);
    };
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return fail(path_ + " is not a serial device (not a character device)");
    if (!::isatty(fd)) return fail(path_ + " is not a serial device (not a terminal)");
    // One program at a time: the lock keeps out every other program that locks (root
    // included), exclusive mode every other open but root's.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail(path_ + " is in use by another program");
        return fail(path_ + ": " + std::strerror(errno));
    }
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(path_ + ": cannot take it exclusively: " + std::strerror(errno));
    requestLowLatency(fd);
    fd_ = fd;
    return true;
}

bool SerialLink::setBaudRate(int baud)
{
    if (fd_ < 0 || baud <= 0) return false;
    return updateTermios(fd_, [baud](termios2& tio) {
        // BOTHER takes the rate from c_ispeed/c_ospeed as given.
        tio.c_cflag &= ~(CBAUD | CIBAUD);
        tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
        tio.c_ispeed = static_cast<speed_t>(baud);
        tio.c_ospeed = static_cast<speed_t>(baud);
        return true;
    });
}

bool SerialLink::setDataCharacteristics(int dataBits, int stopBits, int parity)
{
    if (fd_ < 0) return false;
    if (dataBits != 8 || parity != 0 || (stopBits != 0 && stopBits != 2)) return false;
    return updateTermios(fd_, [stopBits](termios2& tio) {
        // Raw bytes in and out: no line editing, signals, echo or character translation.
        tio.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                         IXANY | INPCK | IMAXBEL);
        tio.c_oflag &= ~OPOST;
        tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
        tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        if (stopBits == 2) tio.c_cflag |= CSTOPB;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        return true;
    });
}

bool SerialLink::setFlowControl(int mode, uint8_t xon, uint8_t xoff)
{
    if (fd_ < 0 || mode != 0) return false;
    return updateTermios(fd_, [xon, xoff](termios2& tio) {
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY);
        tio.c_cc[VSTART] = xon;
        tio.c_cc[VSTOP] = xoff;
        return true;
    });
}

bool SerialLink::setTimeouts(int readMs, int writeMs)
{
    if (fd_ < 0 || readMs < 0 || writeMs < 0) return false;
    // Reads return at once with what is there; the deadlines do the waiting.
    const bool ok = updateTermios(fd_, [](termios2& tio) {
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        return true;
    });
    if (!ok) return false;
    readMs_ = readMs;
    writeMs_ = writeMs;
    return true;
}

bool SerialLink::write(const uint8_t* data, size_t n, size_t* written)
{
    if (written) *written = 0;
    if (fd_ < 0) return false;
    const int64_t deadline = clock_.nowMicros() + int64_t{writeMs_} * 1000;
    size_t sent = 0;
    bool failed = false;
    while (sent < n) {
        const ssize_t r = ::write(fd_, data + sent, n - sent);
        if (r > 0) {
            sent += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        // The output buffer is full: wait for room, but no longer than the write timeout.
        const int64_t left = deadline - clock_.nowMicros();
        if (left <= 0) break;
        pollfd p{fd_, POLLOUT, 0};
        const int pr = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
        if (pr == 0) break;
        if (pr < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            failed = true;
            break;
        }
    }
    if (written) *written = sent;
    return !failed && sent == n;
}

bool SerialLink::read(uint8_t* data, size_t n, size_t* got)
{
    if (got) *got = 0;
    if (fd_ < 0) return false;
    const int64_t deadline = clock_.nowMicros() + int64_t{readMs_} * 1000;
    size_t total = 0;
    bool failed = false;
    while (total < n) {
        const ssize_t r = ::read(fd_, data + total, n - total);
        if (r > 0) {
            total += static_cast<size_t>(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        // Nothing there right now (a raw tty reads 0, a non-blocking one may say EAGAIN).
        if (hungUp(fd_)) {
            failed = true;
            break;
        }
        if (clock_.nowMicros() >= deadline) break;
        if (!clock_.waitReadable(fd_, deadline)) break;
    }
    if (got) *got = total;
    return !failed;
}

bool SerialLink::discardInput()
{
    if (fd_ < 0) return false;
    return ::ioctl(fd_, TCFLSH, TCIFLUSH) == 0;
}

bool SerialLink::close()
{
    if (fd_ < 0) return false;
    const int fd = std::exchange(fd_, -1);
    ::ioctl(fd, TIOCNXCL);
    return ::close(fd) == 0;
}

}  // namespace kelvaro
