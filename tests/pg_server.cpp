/*
 * Runs a private PostgreSQL cluster for tests by driving initdb and pg_ctl as child processes and
 * talking to the result over a Unix socket. The constructor only picks directories and a port.
 * start() finds the programs, builds and configures the cluster once, and launches it, while
 * stop() followed by start() reuses the same data. run() carries every external command, and its
 * failures quote the logs kept under base_. running_ tells the destructor whether a shutdown is
 * due, and made_ tells start() whether the cluster already exists. SQL calls open a fresh
 * connection each and need a started server.
 */
#include "pg_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "store/pg_db.h"

namespace kelvaro::test {

namespace fs = std::filesystem;

namespace {

bool executable(const fs::path& p) { return access(p.c_str(), X_OK) == 0; }

// The directory holding initdb and pg_ctl: from PATH, else the newest /usr/lib/postgresql/*/bin.
fs::path findBinDir()
{
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        // Both programs must sit in the same directory, and the first such PATH entry wins. Empty
        // entries are skipped.
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && executable(fs::path(dir) / "initdb") && executable(fs::path(dir) / "pg_ctl"))
                return dir;
    }
    fs::path best;
    int bestVersion = -1;
    // With an error code, a missing /usr/lib/postgresql gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const fs::path bin = entry.path() / "bin";
        // Versions compare as numbers, so 10 beats 9, which text order would reverse. "9.6" counts
        // as 9.
        const int version = std::atoi(entry.path().filename().c_str());
        if (version > bestVersion && executable(bin / "initdb") && executable(bin / "pg_ctl")) {
            best = bin;
            bestVersion = version;
        }
    }
    // Empty when nothing was found, which start() reports as PostgreSQL not being installed.
    return best;
}

// The last n bytes of a file: "abcdef" with n = 4 gives "cdef". A file that cannot be opened gives
// "", so run() can ask for server.log before the server has ever written it.
std::string tail(const fs::path& file, size_t n)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return text.size() > n ? text.substr(text.size() - n) : text;
}

// A value for postgresql.conf, in single quotes.
std::string quoted(const std::string& v)
{
    std::string out = "'";
    for (char c : v) {
        // Quotes and backslashes are doubled, since both are special inside a quoted setting: it's
        // becomes 'it''s'.
        if (c == '\'' || c == '\\') out += c;
        out += c;
    }
    out += '\'';
    return out;
}

}  // namespace

PgServer::PgServer(std::string password) : password_(std::move(password))
{
    std::string tmpl = (fs::current_path() / "pg-XXXXXX").string();
    if (mkdtemp(tmpl.data())) base_ = tmpl;
    // Between 50000 and 59999: process 123456 gets 53456. With TCP switched off in start(), the
    // number only names the socket file, so servers in different socket directories do not clash.
    port_ = 50000 + static_cast<int>(getpid() % 10000);
    socketDir_ = base_ / "s";
    // A Unix socket's path is at most 107 bytes: ".s.PGSQL.<port>.lock" must fit after the directory.
    if (socketDir_.string().size() + 22 > 100) {
        std::string shortTmpl = "/tmp/kpg-XXXXXX";
        if (mkdtemp(shortTmpl.data())) {
            socketDir_ = shortTmpl;
            ownSocketDir_ = true;
        }
    } else {
        fs::create_directory(socketDir_);
    }
}

PgServer::~PgServer()
{
    if (running_) {
        std::string error;
        if (!stop(&error)) {
            // A fast shutdown that failed is followed by an immediate one, so that the server is
            // not left running on files about to be deleted.
            run({(binDir_ / "pg_ctl").string(), "-D", (base_ / "data").string(), "-m", "immediate", "-w", "-t", "30",
                 "stop"},
                40, &error);
        }
    }
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!base_.empty()) fs::remove_all(base_, ec);
    if (ownSocketDir_) fs::remove_all(socketDir_, ec);
}

std::string PgServer::url() const
{
    std::string u = "postgresql:///kelvaro?host=";
    u += socketDir_.string();
    u += "&port=";
    u += std::to_string(port_);
    u += "&user=postgres";
    return u;
}

bool PgServer::run(const std::vector<std::string>& args, int timeoutSeconds, std::string* error)
{
    const fs::path logPath = base_ / "commands.log";
    // Close-on-exec keeps this descriptor out of the program. The copies dup2 makes below do not
    // inherit the flag, so its output still arrives.
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) {
        *error = std::string("cannot write ") + logPath.string();
        return false;
    }
    // Built before fork, so the child allocates nothing. The pointers lead into args, which
    // outlives their use.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, STDIN_FILENO);
        // Leaves the test's working directory, which the postgres user may be unable to enter.
        if (chdir("/") != 0) _exit(126);
        // Groups go first and the user last: once setuid has given up root, the other two calls
        // would be refused.
        if (asPostgres_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(log);
    if (pid < 0) {
        *error = std::string("cannot start ") + args[0];
        return false;
    }
    // The program must end by itself (pg_ctl waits at most its own -t); this bounds it anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    for (;;) {
        // Returns 0 while the child still runs, and the loop then sleeps 10 ms before asking
        // again.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) {
            *error = std::string("lost ") + args[0];
            return false;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Collects the killed child so that no zombie remains.
            waitpid(pid, &status, 0);
            *error = args[0] + " did not finish within " + std::to_string(timeoutSeconds) + " s";
            return false;
        }
        const timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    *error = args[0] + " failed";
    *error += ": ";
    *error += tail(logPath, 1500);
    *error += tail(base_ / "server.log", 1500);
    return false;
}

bool PgServer::start(std::string* error)
{
    if (base_.empty()) {
        *error = std::string("cannot make a directory for the server under ") + fs::current_path().string();
        return false;
    }
    if (binDir_.empty()) binDir_ = findBinDir();
    if (binDir_.empty()) {
        *error = "PostgreSQL's initdb and pg_ctl are not on PATH nor in /usr/lib/postgresql/*/bin: "
                 "install the package postgresql (scripts/install-deps.sh)";
        return false;
    }
    const fs::path data = base_ / "data";
    if (!made_) {
        if (geteuid() == 0) {
            // initdb refuses root: the server runs as "postgres", which must reach its directories.
            const passwd* pw = getpwnam("postgres");
            if (!pw) {
                *error = "running as root, and there is no user \"postgres\" to run the server as";
                return false;
            }
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
            asPostgres_ = true;
            // Starts above base_, which is handed over whole further down, and climbs to the root,
            // because each directory on the way needs search permission for others.
            for (fs::path p = base_.parent_path(); p != p.parent_path(); p = p.parent_path()) {
                struct stat st {};
                if (stat(p.c_str(), &st) != 0) break;
                if (st.st_mode & S_IXOTH) continue;
                const fs::path tmp = fs::temp_directory_path();
                // Compares path components: t reaching its end means p lies at or under the
                // temporary directory, and q short of its end means strictly below it. With /tmp,
                // /tmp/a qualifies but /tmp itself does not.
                const auto [t, q] = std::mismatch(tmp.begin(), tmp.end(), p.begin(), p.end());
                if (st.st_uid == geteuid() && t == tmp.end() && q != p.end()) {
                    // The test's own directories (made 0700): let others pass through them.
                    chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
                } else {
                    *error = std::string("user postgres cannot reach ") + p.string() + " (no search permission)";
                    return false;
                }
            }
            if (chown(base_.c_str(), uid_, gid_) != 0 || chown(socketDir_.c_str(), uid_, gid_) != 0) {
                *error = std::string("cannot hand ") + base_.string() + " to user postgres";
                return false;
            }
        }
        std::vector<std::string> initdb = {(binDir_ / "initdb").string(), "-D", data.string(), "-U", "postgres",
                                           "--no-sync", "-E", "UTF8", "--locale=C"};
        const fs::path pwfile = base_ / "pwfile";
        if (!password_.empty()) {
            {
                // The inner block closes the stream, so the password is on disk before initdb
                // reads it.
                std::ofstream out(pwfile);
                out << password_ << '\n';
            }
            if (asPostgres_ && chown(pwfile.c_str(), uid_, gid_) != 0) {
                *error = std::string("cannot hand ") + pwfile.string() + " to user postgres";
                return false;
            }
            initdb.push_back("--auth=scram-sha-256");
            initdb.push_back(std::string("--pwfile=") + pwfile.string());
        } else {
            initdb.push_back("--auth=trust");
        }
        const bool made = run(initdb, 120, error);
        std::error_code ec;
        // Removed whether initdb succeeded or not, hence the result is saved first. Without a
        // password there is no such file, and that is no error.
        fs::remove(pwfile, ec);
        if (!made) return false;
        // Appended after initdb's own settings, because the last value given for a setting wins.
        std::ofstream conf(data / "postgresql.conf", std::ios::app);
        conf << "listen_addresses = ''\n"
             << "unix_socket_directories = " << quoted(socketDir_.string()) << "\n"
             << "port = " << port_ << "\n"
             << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n";
        if (!conf.flush()) {
            *error = std::string("cannot write ") + (data / "postgresql.conf").string();
            return false;
        }
    }
    if (!run({(binDir_ / "pg_ctl").string(), "-D", data.string(), "-l", (base_ / "server.log").string(), "-w", "-t",
              "30", "start"},
             40, error))
        return false;
    // Set before the database is created, so that the destructor still stops the server if that
    // step fails.
    running_ = true;
    if (!made_) {
        // Connects to "postgres", which initdb creates, since "kelvaro" does not exist yet.
        if (!adminExec("postgres", "CREATE DATABASE kelvaro", error)) return false;
        made_ = true;
    }
    return true;
}

bool PgServer::stop(std::string* error)
{
    if (!running_) return true;
    // On failure running_ stays true, so the destructor tries again. pg_ctl's 30 s wait ends
    // before run()'s 40 s limit.
    if (!run({(binDir_ / "pg_ctl").string(), "-D", (base_ / "data").string(), "-m", "fast", "-w", "-t", "30", "stop"},
             40, error))
        return false;
    running_ = false;
    return true;
}

bool PgServer::adminExec(const char* database, const std::string& sql, std::string* error)
{
    auto db = PgConnection::open({{"host", socketDir_.string()},
                                  {"port", std::to_string(port_)},
                                  {"user", "postgres"},
                                  {"dbname", database},
                                  {"password", password_}});
    if (!db->ok()) {
        *error = db->error();
        return false;
    }
    PgResult r = db->exec(sql.c_str());
    if (!r.ok()) *error = r.error();
    return r.ok();
}

// A statement that yields no rows also returns an empty result, and success leaves *error
// untouched. Clear it before the call to tell the two apart.
std::vector<std::vector<std::string>> PgServer::query(const std::string& sql, const std::vector<std::string>& params,
                                                      std::string* error)
{
    std::vector<std::vector<std::string>> rows;
    auto db = PgConnection::open({{"host", socketDir_.string()},
                                  {"port", std::to_string(port_)},
                                  {"user", "postgres"},
                                  {"dbname", "kelvaro"},
                                  {"password", password_}});
    if (!db->ok()) {
        *error = db->error();
        return rows;
    }
    PgParams values(params.begin(), params.end());
    PgResult r = db->exec(sql.c_str(), values);
    if (!r.ok()) {
        *error = r.error();
        return rows;
    }
    for (int i = 0; i < r.rows(); ++i) {
        std::vector<std::string> row;
        for (int c = 0; c < r.columns(); ++c) row.push_back(r.value(i, c));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kelvaro::test
