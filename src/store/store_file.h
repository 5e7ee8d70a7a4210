// The results store's files as the file system holds them, looked at without SQLite and without
// opening the database file or its shared memory (closing a descriptor of our own on those
// would drop the locks SQLite holds there): which file a name is, and whether a write-ahead
// log still has a write-ahead log's header.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kelvaro {

// A file's device and inode.
using FileIdentity = std::pair<unsigned long, unsigned long>;

// The identity of the file at path; nothing when there is none (or it cannot be looked at).
std::optional<FileIdentity> identityOf(const std::string& path);

// What is wrong with the write-ahead log at walPath: a file shorter than its header, or a header
// that is not one SQLite wrote (its magic number, version or checksum), as when the file was
// zeroed or overwritten. Empty when it is sound, empty (0 bytes) or absent.
std::string walHeaderFault(const std::string& walPath);

// What is wrong with the store at dbPath that a connection opened as `opened` (its write-ahead
// log as `openedWal`, when it had one) still uses: the file deleted, or replaced by another
// file or a folder; its write-ahead log deleted, replaced or damaged. "results.sqlite was
// deleted while in use", "...-wal was zeroed or overwritten (...)". Empty when nothing is.
std::string storeFileFault(const std::string& dbPath, const FileIdentity& opened,
                           const std::optional<FileIdentity>& openedWal);

}  // namespace kelvaro
