#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kelvaro::test {

std::vector<uint8_t> RecordingLink::written() const
{
    std::vector<uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
}

bool RecordingLink::write(const uint8_t* data, size_t n, size_t* done)
{
    writes.emplace_back(data, data + n);
    if (done) *done = n;
    return true;
}

bool RecordingLink::read(uint8_t* data, size_t n, size_t* got)
{
    const size_t k = std::min(n, rx.size());
    std::copy_n(rx.begin(), k, data);
    rx.erase(rx.begin(), rx.begin() + static_cast<std::ptrdiff_t>(k));
    if (k < n) ++timeouts;
    if (got) *got = k;
    return true;
}

namespace {

// Gives each test a fresh temporary working directory and removes it afterwards.
class TempDirListener final : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        previous_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "kelvaro-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::filesystem::current_path(previous_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path previous_, dir_;
};

const bool registered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new TempDirListener);
    return true;
}();

}  // namespace
}  // namespace kelvaro::test
