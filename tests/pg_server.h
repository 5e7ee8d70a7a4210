// A real, throwaway PostgreSQL server for the tests: initdb in the test's temporary directory,
// started with pg_ctl on a Unix socket only, with database "kelvaro". Run as the "postgres" user
// when the tests run as root (initdb refuses root). Stopped, and its files removed, on
// destruction.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kelvaro::test {

class PgServer {
public:
    // password: when not empty, every login needs it (scram-sha-256) and the superuser has it.
    explicit PgServer(std::string password = {});
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Makes the cluster (the first time), starts the server and waits until it takes
    // connections; the first time also creates database "kelvaro". False and *error on failure,
    // naming what failed (and saying so when PostgreSQL is not installed).
    bool start(std::string* error);
    // Stops the server (fast shutdown: open connections are ended). Its data stays.
    bool stop(std::string* error);

    // "postgresql:///kelvaro?host=<socket dir>&port=<port>&user=postgres"
    std::string url() const;
    const std::filesystem::path& socketDir() const { return socketDir_; }
    int port() const { return port_; }

    // Runs one statement on database "kelvaro" as the superuser, values as parameters; the rows,
    // each as its fields' texts (NULL as ""). On failure *error says why and the result is empty.
    std::vector<std::vector<std::string>> query(const std::string& sql, const std::vector<std::string>& params,
                                                std::string* error);

private:
    // Runs one of the server's programs (as "postgres" when root) with its output in the log;
    // gives up after timeoutSeconds.
    bool run(const std::vector<std::string>& args, int timeoutSeconds, std::string* error);
    bool adminExec(const char* database, const std::string& sql, std::string* error);

    std::string password_;
    std::filesystem::path base_;       // owns the data directory, the logs, the password file
    std::filesystem::path socketDir_;
    bool ownSocketDir_ = false;        // a short directory under /tmp, removed on destruction
    std::filesystem::path binDir_;
    int port_ = 0;
    bool made_ = false;
    bool running_ = false;
    unsigned uid_ = 0, gid_ = 0;       // whom the server runs as
    bool asPostgres_ = false;
};

}  // namespace kelvaro::test
