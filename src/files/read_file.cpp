#include "files/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kelvaro {

namespace {

// Why a file of this mode is not read; empty for a regular file.
std::string refusalFor(mode_t mode)
{
    if (S_ISREG(mode)) return {};
    if (S_ISFIFO(mode)) return "It is a named pipe, not a regular file.";
    if (S_ISDIR(mode)) return "It is a folder, not a regular file.";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device, not a regular file.";
    if (S_ISSOCK(mode)) return "It is a socket, not a regular file.";
    return "It is not a regular file.";
}

}  // namespace

int openRegularFile(const std::string& path, std::string* refusal)
{
    // Looked at before opening, since opening a device can act on it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    *refusal = refusalFor(st.st_mode);
    if (!refusal->empty()) return -1;
    // Without waiting, and checked again once open, since the name may have been replaced in
    // between: a named pipe with no writer would hold an ordinary open until one comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !(*refusal = refusalFor(st.st_mode)).empty()) {
        (void)::close(fd);
        return -1;
    }
    return fd;
}

FileRead readFileUpTo(const std::string& path, size_t limit)
{
    FileRead r;
    const int fd = openRegularFile(path, &r.refusal);
    if (fd < 0) return r;
    r.opened = true;
    // In pieces, so a small file under a large limit costs what it holds.
    char piece[1 << 16];
    while (r.bytes.size() < limit) {
        const size_t want = std::min(sizeof piece, limit - r.bytes.size());
        const ssize_t n = ::read(fd, piece, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            r.readFailed = true;
            break;
        }
        if (n == 0) {
            r.complete = true;
            break;
        }
        r.bytes.append(piece, static_cast<size_t>(n));
    }
    r.closeFailed = ::close(fd) != 0;
    return r;
}

std::string openFailureText(std::string_view message, const FileRead& file)
{
    std::string text(message);
    if (!file.refusal.empty()) text += " " + file.refusal;
    return text;
}

}  // namespace kelvaro
