// Placeholder until the local store is built: it never opens.
#include "store/results_store.h"

namespace kelvaro {

std::unique_ptr<ResultsStore> ResultsStore::open(const std::filesystem::path& path, std::string* error)
{
    if (error) *error = path.string() + ": the results store is not built yet";
    return nullptr;
}
ResultsStore::~ResultsStore() = default;
bool ResultsStore::addSession(StoredSession&, std::string*) { return false; }
bool ResultsStore::addReading(StoredReading&, std::string*) { return false; }
bool ResultsStore::addCalibration(StoredCalibration&, std::string*) { return false; }
bool ResultsStore::addVoid(StoredVoid&, std::string*) { return false; }
std::optional<StoredSession> ResultsStore::sessionOfLog(const std::string&, std::string*) { return std::nullopt; }
std::vector<StoredSession> ResultsStore::sessions(std::string*) { return {}; }
std::vector<ReadingRow> ResultsStore::readings(const ReadingFilter&, std::string*) { return {}; }
PendingRecords ResultsStore::pending(int, std::string*) { return {}; }
bool ResultsStore::markForwarded(const PendingRecords&, std::string*) { return false; }
int64_t ResultsStore::pendingCount(std::string*) { return 0; }

std::string isoTime(int, int, int, int, int, int, int) { return {}; }
std::string newUuid() { return {}; }

}  // namespace kelvaro
