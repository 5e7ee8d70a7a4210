// Placeholder until the server store is built: every connection fails.
#include "store/server_store.h"

namespace kelvaro {

std::unique_ptr<ServerStore> ServerStore::connect(const std::string&, std::string* error)
{
    if (error) *error = "the results server is not supported by this build";
    return nullptr;
}
ServerStore::~ServerStore() = default;
bool ServerStore::ok() const { return false; }
bool ServerStore::addBatch(const PendingRecords&, std::string* error)
{
    if (error) *error = "not connected";
    return false;
}
long ServerStore::readingCount(std::string*) { return -1; }

PushResult forwardPending(ResultsStore&, ServerStore&)
{
    PushResult r;
    r.ok = false;
    r.error = "not connected";
    return r;
}

std::string redactedUrl(const std::string& url) { return url; }

}  // namespace kelvaro
