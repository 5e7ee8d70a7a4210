/*
 * Compares the device and inode now found at a store's path with those noted when the connection
 * opened it, then reads the first 32 bytes of its write-ahead log. The checks go from the database
 * file to the log's identity to the log's header, and the first fault found is returned. No state
 * is kept between calls, so the caller must hold on to the identities from the time of opening.
 */
#include "store/store_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kelvaro {

namespace {

// The two magic numbers differ in the last bit, which names the byte order of the checksummed
// words. The header's own fields are big-endian under both.
constexpr uint32_t kWalMagicLittleEndian = 0x377f0682;
constexpr uint32_t kWalMagicBigEndian = 0x377f0683;
constexpr uint32_t kWalVersion = 3007000;
constexpr size_t kWalHeaderSize = 32;

uint32_t bigEndian(const unsigned char* b)
{
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

uint32_t littleEndian(const unsigned char* b)
{
    return (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | uint32_t{b[0]};
}

std::string fileName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileIdentity{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

std::string walHeaderFault(const std::string& walPath)
{
    // The log is never locked by SQLite, so a descriptor of our own on it takes nothing away.
    const int fd = open(walPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A log that cannot be opened is no fault here; storeFileFault has by then compared the
    // identity of a log known from opening.
    if (fd < 0) return {};
    unsigned char h[kWalHeaderSize];
    const ssize_t n = pread(fd, h, sizeof h, 0);
    close(fd);
    if (n == 0) return {};
    if (n < static_cast<ssize_t>(sizeof h)) return "shorter than its header";
    const uint32_t magic = bigEndian(h);
    if (magic != kWalMagicLittleEndian && magic != kWalMagicBigEndian) return "not a write-ahead log's header";
    const uint32_t pageSize = bigEndian(h + 8);
    // A power of two shares no bit with the number below it: 4096 & 4095 is 0 and passes, 5000 &
    // 4999 is not and is refused.
    if (bigEndian(h + 4) != kWalVersion || pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return "not a write-ahead log's header";
    // The header's checksum: its first six words, in the byte order the magic number names.
    uint32_t s0 = 0, s1 = 0;
    // Each sum feeds the other and wraps at 32 bits, so the order of the two lines matters. Words
    // 1 to 6 give s0, s1 of 1, 3, then 7, 14, then 26, 46.
    for (size_t i = 0; i < 24; i += 8) {
        const bool big = magic == kWalMagicBigEndian;
        s0 += (big ? bigEndian(h + i) : littleEndian(h + i)) + s1;
        s1 += (big ? bigEndian(h + i + 4) : littleEndian(h + i + 4)) + s0;
    }
    if (s0 != bigEndian(h + 24) || s1 != bigEndian(h + 28)) return "its header's checksum is wrong";
    return {};
}

std::string storeFileFault(const std::string& dbPath, const FileIdentity& opened,
                           const std::optional<FileIdentity>& openedWal)
{
    const std::string name = fileName(dbPath);
    struct stat st {};
    if (stat(dbPath.c_str(), &st) != 0) {
        if (errno == ENOENT) return name + " was deleted or moved while in use";
        return name + " cannot be looked at: " + std::strerror(errno);
    }
    // A new file under the old name has another inode, while SQLite keeps writing to the old one
    // through its open descriptor.
    if (FileIdentity{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)} != opened) {
        if (S_ISDIR(st.st_mode)) return name + " was replaced by a folder while in use";
        return name + " was replaced by another file while in use";
    }
    const std::string wal = dbPath + "-wal";
    const std::string walName = name + "-wal";
    // SQLite keeps the log while any connection has the store open: ours has.
    if (openedWal) {
        const std::optional<FileIdentity> now = identityOf(wal);
        if (!now) return "its write-ahead log " + walName + " was deleted while in use";
        if (*now != *openedWal) return "its write-ahead log " + walName + " was replaced while in use";
    }
    // Runs even when no log was known at opening, so a log made since then has its header checked
    // though its identity is not.
    if (const std::string why = walHeaderFault(wal); !why.empty())
        return "its write-ahead log " + walName + " was zeroed or overwritten while in use (" + why + ")";
    return {};
}

}  // namespace kelvaro
