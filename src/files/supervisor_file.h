// The supervisors who may let an operator log readings while logging is locked: each one's badge
// and the Argon2id hash of the PIN (libsodium's crypto_pwhash_str), one "badge:hash" a line. A PIN
// is never kept in clear. Only root may write the file: it and its folder must belong to root and
// be writable by no one else, or it is refused. The file is beside the computer's shared
// preferences file (/etc/kelvaro/supervisors).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro {

inline constexpr uid_t kRootUid = 0;
inline constexpr size_t kMinPinLength = 6;

struct SupervisorEntry {
    std::string badge;
    std::string hash;   // "$argon2id$v=19$m=...,t=...,p=1$salt$hash"
};

struct SupervisorFile {
    std::vector<SupervisorEntry> entries;
    const SupervisorEntry* find(const std::string& badge) const;
};

// Where the supervisors' file is: beside the shared preferences file.
std::filesystem::path supervisorFilePath();

// Why a badge cannot be kept: empty, longer than 64 bytes, or holding a ':', a space or a
// control character. Nothing when it can.
std::optional<std::string> badgeFault(const std::string& badge);

// Why the file at path (and its folder) cannot be trusted: not a regular file (a link
// included), or not owned by `owner`, or writable by its group or others. `owner` is root; a
// test passes its own user id. Nothing when it can; a file that is not there is not judged here.
std::optional<std::string> untrustedSupervisorFile(const std::filesystem::path& path, uid_t owner);

// Reads the file when it can be trusted. Nothing, with *error, when there is no file (then no
// override can be given, and *error says so), when it cannot be trusted, or a line does not read.
std::optional<SupervisorFile> readSupervisorFile(const std::filesystem::path& path, uid_t owner, std::string* error);

// The file's bytes: one "badge:hash" line each, in order.
std::string supervisorFileText(const SupervisorFile& file);

// Writes the file whole (safely), readable by all and writable by its owner only; its folder is
// made when missing. Refuses a file or folder already there that cannot be trusted. False with
// *error.
bool writeSupervisorFile(const std::filesystem::path& path, const SupervisorFile& file, uid_t owner, std::string* error);

// The PIN's Argon2id hash; nothing when the PIN is shorter than kMinPinLength (*error says so)
// or hashing failed (out of memory).
std::optional<std::string> hashPin(const std::string& pin, std::string* error);

// Whether the badge is in the file and the PIN is its own. An unknown badge takes as long to
// refuse as a wrong PIN.
bool checkSupervisorPin(const SupervisorFile& file, const std::string& badge, const std::string& pin);

}  // namespace kelvaro
