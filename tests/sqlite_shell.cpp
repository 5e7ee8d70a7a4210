/*
 * Runs sqlite3 as a child process joined by two pipes, one feeding its input, the other bringing
 * back output and errors together. The constructor forks, sends the opening statements and blocks
 * until a first line or end of file arrives. release() ends the transaction and reaps the child;
 * the destructor calls it too, so a repeat call must do nothing.
 */
#include "sqlite_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace kelvaro::test {

SqliteShellLock::SqliteShellLock(const std::filesystem::path& db)
{
    int toShell[2], fromShell[2];
    if (pipe2(toShell, O_CLOEXEC) != 0 || pipe2(fromShell, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    const std::string path = db.string();
    pid_ = fork();
    if (pid_ == 0) {
        dup2(toShell[0], STDIN_FILENO);
        dup2(fromShell[1], STDOUT_FILENO);
        dup2(fromShell[1], STDERR_FILENO);
        execlp("sqlite3", "sqlite3", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(toShell[0]);
    // While this copy stays open, read() below cannot report end of file after the shell dies.
    close(fromShell[1]);
    in_ = toShell[1];
    out_ = fromShell[0];
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return;
    }
    // The shell answers the SELECT only once BEGIN IMMEDIATE has taken the lock (or failed,
    // which it says first).
    const std::string begin = "BEGIN IMMEDIATE;\nSELECT 'held';\n";
    if (write(in_, begin.data(), begin.size()) != static_cast<ssize_t>(begin.size())) {
        error_ = "cannot write to the sqlite3 shell";
        return;
    }
    std::string said;
    char buf[256];
    for (;;) {
        const ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) break;
        said.append(buf, static_cast<size_t>(n));
        if (said.find('\n') != std::string::npos) break;
    }
    // Errors share this pipe, so an error line ahead of the answer makes the comparison fail.
    held_ = said == "held\n";
    if (!held_) error_ = "the sqlite3 shell said: " + said;
}

void SqliteShellLock::release()
{
    if (pid_ <= 0) return;
    const std::string end = "COMMIT;\n.quit\n";
    // If the shell did not take the whole text, it is killed so that waitpid below returns.
    if (in_ >= 0 && write(in_, end.data(), end.size()) != static_cast<ssize_t>(end.size())) kill(pid_, SIGKILL);
    if (in_ >= 0) close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    held_ = false;
}

SqliteShellLock::~SqliteShellLock() { release(); }

}  // namespace kelvaro::test
