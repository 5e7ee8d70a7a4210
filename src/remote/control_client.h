// A blocking client of the control socket, for kelvaro-ctl and the tests.
#pragma once

#include <optional>
#include <string>

namespace kelvaro {

class ControlClient {
public:
    ControlClient() = default;
    ~ControlClient();
    ControlClient(const ControlClient&) = delete;
    ControlClient& operator=(const ControlClient&) = delete;

    bool connect(const std::string& path, std::string* error);
    // Sends one line (adds "\n") and waits up to timeoutMs, the sending included, for one answer
    // line (without its "\n"). nullopt with *error on a timeout, a disconnect or a failed write.
    std::optional<std::string> ask(const std::string& line, int timeoutMs, std::string* error);
    // Raw bytes, waiting as long as it takes to write them all.
    bool send(const std::string& bytes, std::string* error);
    // The next answer line, waiting up to timeoutMs for it.
    std::optional<std::string> readLine(int timeoutMs, std::string* error);
    void close();
    int fd() const;

private:
    bool sendAll(const std::string& bytes, int timeoutMs, std::string* error);

    int fd_ = -1;
    std::string received_;  // bytes read past the last line handed out
};

}  // namespace kelvaro
