/*
 * Keeps the supervisors' badges and PIN hashes in a text file, one "badge:hash" line each, and
 * tells whether a badge and a PIN belong together. Reading and writing both look first at who owns
 * the folder and the file and who else may write them, and refuse with a reason. Reading is all or
 * nothing: one line that does not fit refuses the whole file. checkSupervisorPin works on a list
 * already read and touches no file.
 */
#include "files/supervisor_file.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "files/preferences_text.h"
#include "files/read_file.h"
#include "files/safe_file.h"

namespace kelvaro {

namespace {

constexpr size_t kMaxBadge = 64;
constexpr size_t kMaxFile = 1 << 20;

bool sodiumReady()
{
    // sodium_init runs once, even with several threads calling; it returns 1 when the library was
    // already set up, so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Why one file or folder cannot be trusted; nothing when it can.
std::optional<std::string> untrusted(const std::filesystem::path& path, uid_t owner, bool folder)
{
    struct stat st {};
    // lstat does not follow links, so a symbolic link is judged as itself and refused as neither a
    // regular file nor a folder.
    if (lstat(path.c_str(), &st) != 0) return path.string() + " cannot be looked at: " + std::strerror(errno);
    if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return path.string() + (folder ? " is not a folder" : " is not a regular file");
    if (st.st_uid != owner)
        return path.string() + " belongs to user " + std::to_string(st.st_uid) + ", not " +
               (owner == kRootUid ? std::string("root") : "user " + std::to_string(owner)) +
               ": only root may write the supervisors' file (chown root:root " + path.string() + ")";
    // Either write bit is enough to refuse: 0664 fails on the group's, 0644 passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return path.string() + " may be written by others (mode " + [&] {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
            return std::string(mode);
        }() + "): only its owner may write it (chmod go-w " + path.string() + ")";
    return std::nullopt;
}

}  // namespace

const SupervisorEntry* SupervisorFile::find(const std::string& badge) const
{
    for (const SupervisorEntry& e : entries)
        if (e.badge == badge) return &e;
    return nullptr;
}

std::filesystem::path supervisorFilePath() { return systemPreferencesPath().parent_path() / "supervisors"; }

std::optional<std::string> badgeFault(const std::string& badge)
{
    if (badge.empty()) return "a badge cannot be empty";
    if (badge.size() > kMaxBadge) return "a badge has at most " + std::to_string(kMaxBadge) + " characters";
    // A ':' would end the badge early when read back, and a line break would split its line. The
    // cast keeps UTF-8 bytes above 0x7F, negative where char is signed, from counting as control
    // characters.
    for (const char c : badge)
        if (c == ':' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "a badge holds no ':', space or control character";
    return std::nullopt;
}

std::optional<std::string> untrustedSupervisorFile(const std::filesystem::path& path, uid_t owner)
{
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The folder is checked too because whoever may write it can replace the file, whatever the
    // file's own mode.
    if (auto why = untrusted(folder, owner, true)) return why;
    return untrusted(path, owner, false);
}

std::optional<SupervisorFile> readSupervisorFile(const std::filesystem::path& path, uid_t owner, std::string* error)
{
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    std::error_code ec;
    // symlink_status counts a dangling link as present, so it goes on to the ownership checks and
    // is refused there, not reported as missing.
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        return refuse("No supervisors' file (" + path.string() + "): no supervisor can allow readings. Root adds "
                      "a supervisor with 'kelvaro-results supervisor add BADGE'.");
    if (auto why = untrustedSupervisorFile(path, owner)) return refuse("Supervisors' file refused: " + *why);
    const FileRead read = readFileUpTo(path.string(), kMaxFile);
    // A file over kMaxFile is refused, since the supervisors past the cut would otherwise be
    // missing without notice.
    if (!read.opened || read.readFailed || !read.complete)
        return refuse(path.string() + ": cannot be read" + (read.opened ? "" : std::string(": ") + std::strerror(errno)));
    SupervisorFile file;
    size_t at = 0;
    for (int line = 1; at < read.bytes.size(); ++line) {
        size_t end = read.bytes.find('\n', at);
        if (end == std::string::npos) end = read.bytes.size();
        const std::string text = read.bytes.substr(at, end - at);
        at = end + 1;
        // Blank lines are skipped but still counted, so the line number in a message matches the
        // file.
        if (text.empty()) continue;
        const size_t colon = text.find(':');
        SupervisorEntry e;
        if (colon != std::string::npos) {
            e.badge = text.substr(0, colon);
            e.hash = text.substr(colon + 1);
        }
        // A second line for the same badge refuses the file: find returns the first match, so the
        // later PIN would never count.
        if (colon == std::string::npos || badgeFault(e.badge) || !e.hash.starts_with("$argon2id$") ||
            file.find(e.badge) != nullptr)
            return refuse(path.string() + ": line " + std::to_string(line) + " is not a badge and its PIN's hash");
        file.entries.push_back(std::move(e));
    }
    return file;
}

std::string supervisorFileText(const SupervisorFile& file)
{
    std::string text;
    // Entries are written as given: each must already pass badgeFault and carry a hash from
    // hashPin, or readSupervisorFile refuses the file.
    for (const SupervisorEntry& e : file.entries) text += e.badge + ":" + e.hash + "\n";
    return text;
}

bool writeSupervisorFile(const std::filesystem::path& path, const SupervisorFile& file, uid_t owner, std::string* error)
{
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    if (!std::filesystem::exists(folder, ec)) {
        if (!std::filesystem::create_directories(folder, ec))
            return refuse(folder.string() + ": cannot be made: " + ec.message());
        // The mode is set explicitly because the umask cuts what create_directories grants: under
        // 077 the folder would be 0700 and closed to other users.
        std::filesystem::permissions(folder, std::filesystem::perms(0755), ec);
    }
    if (auto why = untrusted(folder, owner, true)) return refuse(*why);
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
        if (auto why = untrusted(path, owner, false)) return refuse(*why);
    const FileFaults none;
    SafeFile out(none);
    if (!out.create(path.string()) || !out.write(supervisorFileText(file)) || !out.commit())
        return refuse(path.string() + ": cannot be written: " + std::strerror(errno));
    // 0644 lets other users read the file and has neither write bit that untrusted refuses. This
    // follows the commit, so a failure here does not mean the file is unchanged.
    if (chmod(path.c_str(), 0644) != 0) return refuse(path.string() + ": cannot be made read-only for others: " + std::strerror(errno));
    return true;
}

std::optional<std::string> hashPin(const std::string& pin, std::string* error)
{
    if (pin.size() < kMinPinLength) {
        if (error) *error = "a PIN has at least " + std::to_string(kMinPinLength) + " characters";
        return std::nullopt;
    }
    // The string holds its own random salt and cost settings, so one PIN hashed twice gives two
    // different strings: compare by verifying, not by equality.
    char hash[crypto_pwhash_STRBYTES];
    if (!sodiumReady() || crypto_pwhash_str_alg(hash, pin.data(), pin.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                                crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        if (error) *error = "the PIN could not be hashed (out of memory)";
        return std::nullopt;
    }
    return std::string(hash);
}

bool checkSupervisorPin(const SupervisorFile& file, const std::string& badge, const std::string& pin)
{
    if (!sodiumReady()) return false;
    const SupervisorEntry* e = file.find(badge);
    if (e == nullptr) {
        // A hash of no one's PIN, checked all the same, so an unknown badge is not told by the time.
        static std::once_flag made;
        static std::string decoy;
        // The decoy is made with the same limits as real hashes, so verifying against it costs
        // about as much; call_once keeps threads from making it twice.
        std::call_once(made, [] {
            std::string why;
            decoy = hashPin("no one's PIN", &why).value_or("");
        });
        // Its answer is no, whatever it says: the badge is unknown.
        if (!decoy.empty()) [[maybe_unused]] const int answer = crypto_pwhash_str_verify(decoy.c_str(), pin.data(), pin.size());
        return false;
    }
    return crypto_pwhash_str_verify(e->hash.c_str(), pin.data(), pin.size()) == 0;
}

}  // namespace kelvaro
