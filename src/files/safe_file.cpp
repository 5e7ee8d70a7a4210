#include "files/safe_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <limits>

namespace kelvaro {

namespace {

// Bytes gathered before they go to the file, as stdio's buffer would: a disk that fills up is
// then found at the part of the file being written (header or points), not only at the close.
constexpr size_t kFlushAt = 8192;

// Writes all of it, going on after interruptions; false on any other failure.
bool writeAll(int fd, const char* data, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

constexpr char kTemporaryMark[] = ".tmp-";

// Digits as snprintf writes an unsigned number: no sign, no leading zero, at most ten.
bool isPlainNumber(std::string_view text)
{
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    return text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Opens a new file beside path, named ".name.tmp-PID-N", with the permissions the user's
// umask gives any new file. -1 when none can be made.
int openTemporary(const std::string& path, std::string* temp)
{
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path p(path);
    if (p.filename().empty()) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, "%s%ld-%u", kTemporaryMark, static_cast<long>(::getpid()),
                      counter.fetch_add(1));
        std::string name(1, '.');
        name.append(p.filename().string()).append(suffix);
        std::filesystem::path t = p;
        t.replace_filename(name);
        const int fd = ::open(t.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            *temp = t.string();
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

// Renames a finished temporary file into place: false when faults or the file system refuse,
// and the temporary file is then removed.
bool renameIntoPlace(const FileFaults& faults, const std::string& temp, const std::string& path)
{
    if (faults.rename || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

SafeFile::~SafeFile() { discard(); }

bool SafeFile::create(const std::string& path)
{
    discard();
    failed_ = false;
    written_ = 0;
    buffer_.clear();
    if (faults_.create) return false;
    fd_ = openTemporary(path, &temp_);
    if (fd_ < 0) return false;
    path_ = path;
    return true;
}

bool SafeFile::flushBuffer()
{
    if (fd_ < 0 || failed_) return false;
    const bool ok = writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (!ok) failed_ = true;
    return ok;
}

bool SafeFile::write(std::string_view bytes)
{
    if (fd_ < 0 || failed_) return false;
    // An injected full disk takes the bytes up to its limit and refuses the write that passes it.
    if (faults_.writeLimit >= 0 && written_ + static_cast<long>(bytes.size()) > faults_.writeLimit) {
        failed_ = true;
        return false;
    }
    written_ += static_cast<long>(bytes.size());
    buffer_.append(bytes);
    return buffer_.size() < kFlushAt || flushBuffer();
}

bool SafeFile::overwrite(long offset, std::string_view bytes)
{
    if (fd_ < 0 || failed_) return false;
    if (offset < 0 || offset > written_ || static_cast<long>(bytes.size()) > written_ - offset || !flushBuffer()) {
        failed_ = true;
        return false;
    }
    while (!bytes.empty()) {
        const ssize_t w = ::pwrite(fd_, bytes.data(), bytes.size(), offset);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            failed_ = true;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(w));
        offset += static_cast<long>(w);
    }
    return true;
}

bool SafeFile::printf(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) {
        failed_ = true;
        return false;
    }
    return write(std::string_view(line, static_cast<size_t>(n)));
}

bool SafeFile::commit()
{
    if (fd_ < 0) return false;
    bool ok = !failed_ && flushBuffer() && !faults_.close && ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (ok) ok = renameIntoPlace(faults_, temp_, path_);
    else ::unlink(temp_.c_str());
    temp_.clear();
    return ok;
}

void SafeFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

std::optional<std::filesystem::path> writeTarget(const std::filesystem::path& path, std::string* why)
{
    std::error_code ec;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return path;
    const std::filesystem::path to = std::filesystem::read_symlink(path, ec);
    const std::string link = "it is a link to " + to.string();
    // Every link on the way resolved, so the temporary file is made beside the file itself and
    // the rename stays within its file system.
    const std::filesystem::path target = std::filesystem::canonical(path, ec);
    if (ec) {
        *why = ec == std::errc::no_such_file_or_directory        ? link + ", which is not there"
               : ec == std::errc::too_many_symbolic_link_levels ? link + ", whose links go round"
                                                                : link + ", which cannot be followed: " + ec.message();
        return std::nullopt;
    }
    if (!std::filesystem::is_regular_file(target, ec)) {
        *why = link + ", which is not a regular file";
        return std::nullopt;
    }
    return target;
}

std::optional<long> temporaryOwner(std::string_view fileName)
{
    const size_t dash = fileName.rfind('-');
    if (fileName.empty() || fileName[0] != '.' || dash == std::string_view::npos ||
        !isPlainNumber(fileName.substr(dash + 1)))
        return std::nullopt;
    const std::string_view head = fileName.substr(0, dash);
    const size_t mark = head.rfind(kTemporaryMark);
    // The name between the leading dot and the mark is not empty.
    if (mark == std::string_view::npos || mark < 2) return std::nullopt;
    const std::string_view pid = head.substr(mark + std::strlen(kTemporaryMark));
    if (!isPlainNumber(pid)) return std::nullopt;
    // Ten digits fit a long; a process ID is a positive pid_t.
    const long value = std::stol(std::string(pid));
    if (value <= 0 || value > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return value;
}

LogFile::~LogFile()
{
    if (fd_ >= 0) ::close(fd_);
}

bool LogFile::open(const std::string& path, bool create)
{
    if (fd_ >= 0 || faults_.create) return false;
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0);
    fd_ = ::open(path.c_str(), flags, 0666);
    return fd_ >= 0;
}

bool LogFile::append(std::string_view line)
{
    if (fd_ < 0) return false;
    const off_t before = ::lseek(fd_, 0, SEEK_END);
    if (before < 0) return false;
    const bool full = faults_.writeLimit >= 0 && static_cast<long>(line.size()) > faults_.writeLimit;
    const bool ok = !faults_.append && !full && writeAll(fd_, line.data(), line.size()) && ::fsync(fd_) == 0;
    if (!ok && ::ftruncate(fd_, before) != 0) return false;
    return ok;
}

bool LogFile::close()
{
    if (fd_ < 0) return false;
    const bool ok = ::close(fd_) == 0 && !faults_.close;
    fd_ = -1;
    return ok;
}

}  // namespace kelvaro
