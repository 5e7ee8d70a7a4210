// The fab-wide results store: a PostgreSQL database shared by every bench, fed from each bench's
// local store in order (store and forward). The connection is named by a libpq URL or service
// ("postgresql://qa@dbhost/kelvaro", "service=kelvaro"); the password comes from libpq's own
// places (~/.pgpass, a service file, the environment) and its sslmode applies. No message this
// layer makes holds a password.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "store/records.h"
#include "store/results_store.h"

namespace kelvaro {

class PgConnection;

// The schema version this program writes on the server; a newer one is refused.
inline constexpr int kServerSchemaVersion = 5;

// The schema's migration steps: step v takes a server of version v to v + 1 (for tests that make
// a server of an earlier version).
std::span<const char* const> serverSchemaSteps();

class ServerStore {
public:
    // Connects and brings the server's schema up to date. Null and *error (without any password)
    // when the server cannot be reached, refuses the login, or has a newer schema.
    static std::unique_ptr<ServerStore> connect(const std::string& url, std::string* error);
    ~ServerStore();
    ServerStore(const ServerStore&) = delete;
    ServerStore& operator=(const ServerStore&) = delete;

    // Whether the connection still works (after a failed call, connect again). A batch that
    // failed on the schema (a table or column gone) ends it too: connecting checks and mends it.
    bool ok() const;
    // The tables connect found missing and made again ("readings, voids"); empty when none.
    const std::string& remade() const { return remade_; }
    // Whether the last batch failed on the schema (a table, column or object gone).
    bool schemaChanged() const { return schemaChanged_; }

    // Stores a batch of records in one transaction: all of it or none. A record the server
    // already has (same uuid; for a reading also the same bench, log, line and time stamp; for a
    // void the same reading) is passed over, so a batch sent twice arrives once and a log
    // imported again adds nothing; such a reading only gains its session when the server's copy
    // names none it has. A void names the reading the server has for its log line.
    bool addBatch(const PendingRecords& batch, std::string* error);

    // The number of readings on the server (for the tool and the tests); -1 on failure.
    long readingCount(std::string* error);

private:
    ServerStore(std::unique_ptr<PgConnection> db, std::string label);
    // A failed step of a batch: rolls back what it can and says why.
    bool fail(const std::string& why, std::string* error, const std::string& sqlState = {});
    std::unique_ptr<PgConnection> db_;
    std::string label_;           // the URL without its password, for messages
    std::string remade_;
    bool schemaChanged_ = false;  // a batch failed on a table, column or object gone
};

// What one forwarding pass did.
struct PushResult {
    int sent = 0;                 // records the server took (records it had already count too)
    int64_t waiting = 0;          // records still waiting in the local store
    bool ok = true;               // false: the server or the local store failed; *error says why
    std::string error;
};

// Sends what waits in the local store to the server, oldest first, in one transaction a batch,
// until nothing waits or a batch fails. A record the server already has (same uuid) is taken as
// sent, so nothing arrives twice however a pass ends.
PushResult forwardPending(ResultsStore& local, ServerStore& server);

// How messages show a results server: rebuilt from the keywords libpq's parser reads in the text,
// in the form given (a URL, a conninfo string, a service name), with every secret keyword (a
// password) left out; never the text as given.
std::string redactedUrl(const std::string& url);

// The text with every byte that does not begin valid UTF-8 made U+FFFD, so a server whose
// encoding is UTF-8 takes it (a log from another program may hold Latin-1 text).
std::string validUtf8(const std::string& text);

// Why a results server's URL, conninfo string or service name is refused, naming where it came
// from ("--results", "line 3: results"); nothing when it is usable. Decided by libpq's own parser:
// a text libpq cannot read, and one that sets any password keyword (password, sslpassword), given
// on the command line (every user sees a process's arguments) or in kelvaro.ini. libpq takes a
// password from ~/.pgpass, a service file or PGPASSWORD instead. The reason holds no part of the text.
std::optional<std::string> refusedServer(const std::string& url, const std::string& where);

}  // namespace kelvaro
