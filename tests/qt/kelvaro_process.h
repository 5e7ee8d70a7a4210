// A kelvaro program run as a child process on Qt's offscreen platform, for the tests of what
// reaches it from outside.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

namespace kelvaro::test {

// A running kelvaro. It starts with SIGINT and SIGTERM blocked, as a parent may leave them:
// a signal sent at once then waits for the program to take it, which it must do from the
// first thing in main on.
class Kelvaro {
public:
    // Runs in dir when one is given, else in the test's directory; its stderr goes to
    // stderr.txt there, and its stdout to stdout.txt. env: variables set for it ("NAME=value"),
    // over those of the test and the offscreen platform.
    explicit Kelvaro(const std::vector<std::string>& args, const std::string& dir = {},
                     const std::vector<std::string>& env = {})
    {
        // Everything the child needs is made before the fork: after it only async-signal-safe calls.
        std::vector<std::string> argStrings{KELVARO_BINARY};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : argStrings) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStrings(env.begin(), env.end());
        const auto given = [&](const std::string& variable) {
            for (const std::string& e : envStrings)
                if (e.substr(0, e.find('=') + 1) == variable.substr(0, variable.find('=') + 1)) return true;
            return false;
        };
        // The offscreen platform unless the test names one of its own (a screen of its size).
        if (!given("QT_QPA_PLATFORM=")) envStrings.emplace_back("QT_QPA_PLATFORM=offscreen");
        for (char** e = environ; *e; ++e)
            if (!given(*e)) envStrings.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGINT);
        sigaddset(&stops, SIGTERM);

        int execDone[2];
        if (::pipe2(execDone, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(execDone[0]);
            sigprocmask(SIG_BLOCK, &stops, nullptr);
            if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
            const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) ::dup2(err, 2);
            const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) ::dup2(out, 1);
            ::execve(argv[0], argv.data(), envp.data());
            const char failed = 1;
            [[maybe_unused]] const ssize_t n = ::write(execDone[1], &failed, 1);
            ::_exit(127);
        }
        ::close(execDone[1]);
        // The pipe closes on a successful exec: from then on signals reach the program.
        char failed = 0;
        while (::read(execDone[0], &failed, 1) < 0 && errno == EINTR) {
        }
        ::close(execDone[0]);
        if (failed) pid_ = -1;
        if (pid_ > 0) pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Kelvaro()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    Kelvaro(const Kelvaro&) = delete;
    Kelvaro& operator=(const Kelvaro&) = delete;

    bool running() const { return pid_ > 0 && pidfd_ >= 0; }
    int pidfd() const { return pidfd_; }
    void signal(int sig) const { ::kill(pid_, sig); }

    // The wait status once the program has ended, waiting for that at most limitMs; nothing
    // when it is still running then.
    std::optional<int> wait(int limitMs)
    {
        pollfd p{pidfd_, POLLIN, 0};
        int r;
        while ((r = ::poll(&p, 1, limitMs)) < 0 && errno == EINTR) {
        }
        if (r <= 0) return std::nullopt;
        int status = 0;
        rusage usage{};
        if (::wait4(pid_, &status, 0, &usage) != pid_) return std::nullopt;
        pid_ = -1;
        peakKb_ = usage.ru_maxrss;
        return status;
    }
    // The most memory the program held at once (its peak resident set), once it has ended.
    long peakKb() const { return peakKb_; }

private:
    pid_t pid_ = -1;
    int pidfd_ = -1;
    long peakKb_ = 0;
};

}  // namespace kelvaro::test
