// The control socket: where it refuses to listen, the socket file, and how the server hands
// lines on and answers clients, including clients that misbehave.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "remote/control_client.h"
#include "remote/control_socket.h"
#include "test_support.h"

namespace kelvaro {
namespace {

using Reply = ControlServer::Reply;
constexpr int kWaitMs = 10000;

// Answers "now..." lines at once with "re:" and the line, "twice" with two replies of which
// only the first may count, and keeps every other line until the test answers it. Notes a line
// handed on while the previous kept one is unanswered (the tests using that have one client).
struct Desk {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<std::pair<std::string, Reply>> kept;
    std::vector<std::string> seen;  // every line handed on
    bool busy = false;
    bool overlapped = false;

    ControlServer::Handler handler()
    {
        return [this](std::string line, Reply reply) {
            {
                std::lock_guard lock(mutex);
                seen.push_back(line);
            }
            if (line.rfind("now", 0) == 0) return reply("re:" + line);
            if (line == "twice") {
                reply("first");
                return reply("second");
            }
            std::lock_guard lock(mutex);
            if (busy) overlapped = true;
            busy = true;
            kept.emplace_back(std::move(line), std::move(reply));
            arrived.notify_all();
        };
    }

    std::pair<std::string, Reply> next()
    {
        std::unique_lock lock(mutex);
        if (!arrived.wait_for(lock, std::chrono::milliseconds(kWaitMs), [this] { return !kept.empty(); })) {
            ADD_FAILURE() << "no line was handed on";
            return {"", [](std::string) {}};
        }
        auto call = std::move(kept.front());
        kept.pop_front();
        return call;
    }

    void answer(const Reply& reply, const std::string& text)
    {
        {
            std::lock_guard lock(mutex);
            busy = false;
        }
        reply(text);
    }

    size_t waiting()
    {
        std::lock_guard lock(mutex);
        return kept.size();
    }

    std::vector<std::string> seenLines()
    {
        std::lock_guard lock(mutex);
        return seen;
    }
};

// Yields until pred holds; false when it still does not after kWaitMs.
bool eventually(const std::function<bool()>& pred)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A socket file nobody listens on, as a program that ended without removing it leaves.
void leaveStaleSocket(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::close(fd), 0);
}

void makeDir(const char* name, mode_t mode)
{
    ASSERT_EQ(::mkdir(name, 0700), 0);
    ASSERT_EQ(::chmod(name, mode), 0);
}

class ControlSocket : public testing::Test {
protected:
    void SetUp() override
    {
        makeDir("sock", 0700);
        dir_ = (std::filesystem::current_path() / "sock").string();
        path_ = dir_ + "/kelvaro.sock";
    }

    std::unique_ptr<ControlServer> serve(ControlServer::Handler handler, ControlLimits limits = {},
                                         const std::string& path = {}, Clock* clock = nullptr)
    {
        const std::string at = path.empty() ? path_ : path;
        std::string error;
        const int fd = listenControlSocket(at, &error);
        EXPECT_GE(fd, 0) << error;
        if (fd < 0) return nullptr;
        auto server = std::make_unique<ControlServer>(fd, at, std::move(handler), limits, clock);
        server->start();
        return server;
    }

    void connect(ControlClient& client)
    {
        std::string error;
        ASSERT_TRUE(client.connect(path_, &error)) << error;
    }

    static std::string ask(ControlClient& client, const std::string& line)
    {
        std::string error;
        return client.ask(line, kWaitMs, &error).value_or("(no answer: " + error + ")");
    }

    static std::string read(ControlClient& client)
    {
        std::string error;
        return client.readLine(kWaitMs, &error).value_or("(no answer: " + error + ")");
    }

    std::string dir_, path_;
};

TEST_F(ControlSocket, ListenRefusesUnsafePlacesAndLeavesWhatIsThereAlone)
{
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // makes the place; the path to listen on
        const char* reason;
    };
    const std::string cwd = std::filesystem::current_path().string();
    const Case cases[] = {
        {"empty path", [] { return std::string(); }, "path is empty"},
        {"too long", [&] { return dir_ + "/" + std::string(120, 's'); }, "path is too long"},
        {"regular file",
         [&] {
             std::ofstream(dir_ + "/file") << "keep";
             return dir_ + "/file";
         },
         "exists and is not a socket"},
        {"symbolic link",
         [&] {
             EXPECT_EQ(::symlink("elsewhere", (dir_ + "/link").c_str()), 0);
             return dir_ + "/link";
         },
         "exists and is not a socket"},
        {"group-writable directory",
         [&] {
             makeDir("group", 0770);
             return cwd + "/group/k.sock";
         },
         "writable by other users"},
        {"world-writable directory",
         [&] {
             makeDir("world", 0703);
             return cwd + "/world/k.sock";
         },
         "writable by other users"},
        {"missing directory", [&] { return cwd + "/missing/k.sock"; }, "cannot use the directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.prepare();
        struct stat before {};
        const bool existed = ::lstat(path.c_str(), &before) == 0;
        std::string error;
        EXPECT_EQ(listenControlSocket(path, &error), -1);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        struct stat after {};
        EXPECT_EQ(::lstat(path.c_str(), &after) == 0, existed);
        if (existed) {
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
        }
    }
    EXPECT_EQ(test::readFile(dir_ + "/file"), "keep");
}

TEST_F(ControlSocket, RefusesASocketInUseAndReplacesAStaleOne)
{
    Desk desk;
    const auto server = serve(desk.handler());
    std::string error;
    EXPECT_EQ(listenControlSocket(path_, &error), -1);
    EXPECT_EQ(error, "another program is listening on " + path_);
    ControlClient client;
    connect(client);
    EXPECT_EQ(ask(client, "now"), "re:now");

    const std::string stale = dir_ + "/stale.sock";
    leaveStaleSocket(stale);
    const auto second = serve(desk.handler(), {}, stale);
    ControlClient other;
    ASSERT_TRUE(other.connect(stale, &error)) << error;
    EXPECT_EQ(ask(other, "now 2"), "re:now 2");
}

TEST_F(ControlSocket, TheSocketFileIsPrivateAndStopRemovesOnlyItsOwn)
{
    Desk desk;
    const mode_t callers = ::umask(022);
    auto server = serve(desk.handler());
    EXPECT_EQ(::umask(callers), mode_t{022});  // restored after bind
    struct stat st {};
    ASSERT_EQ(::lstat(path_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    server->stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
    server->stop();

    // Another program's socket has taken the place of ours: it stays.
    server = serve(desk.handler());
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    leaveStaleSocket(path_);
    server->stop();
    EXPECT_EQ(::lstat(path_.c_str(), &st), 0);
}

TEST_F(ControlSocket, LinesAreHandedOnOneAtATimeAndAnsweredInOrderUntilTheClientsEnd)
{
    Desk desk;
    const auto server = serve(desk.handler());
    ControlClient client;
    connect(client);
    std::string error;
    ASSERT_TRUE(client.send("a\r\n\n\r\nb\nc", &error)) << error;
    ASSERT_TRUE(client.send("\nd", &error)) << error;  // "d" never gets its line end
    ASSERT_EQ(::shutdown(client.fd(), SHUT_WR), 0);
    for (const char* line : {"a", "b", "c"}) {
        const auto [got, reply] = desk.next();
        EXPECT_EQ(got, line);
        desk.answer(reply, "re:" + got);
    }
    EXPECT_EQ(read(client), "re:a");
    EXPECT_EQ(read(client), "re:b");
    EXPECT_EQ(read(client), "re:c");
    EXPECT_FALSE(client.readLine(kWaitMs, &error));
    EXPECT_EQ(error, "the connection was closed");
    EXPECT_FALSE(desk.overlapped);
    EXPECT_EQ(desk.waiting(), 0u);
}

// A client may send its lines and close at once (echo LINE | nc -U -q0): every line that came
// before the hang-up runs, in order, and only the answers are dropped.
TEST_F(ControlSocket, LinesSentBeforeAHangUpAllRunAndOnlyTheirAnswersAreDropped)
{
    const struct {
        const char* name;
        const char* sent;
        bool answerUnread;  // the client leaves an answer unread: the server sees a reset
    } cases[] = {
        {"sends and closes at once", "now 1\nnow 2\nnow 3\n", false},
        {"closes while a line runs", "hold\nnow 2\nnow 3\n", false},
        {"closes with an answer unread", "now 1\nhold\nnow 3\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        const auto server = serve(desk.handler());
        ControlClient client;
        connect(client);
        std::string error;
        ASSERT_TRUE(client.send(c.sent, &error)) << error;
        const bool holds = std::string(c.sent).find("hold") != std::string::npos;
        std::pair<std::string, Reply> held;
        if (holds) held = desk.next();
        if (c.answerUnread) {
            int queued = 0;
            ASSERT_TRUE(eventually([&] { return ::ioctl(client.fd(), FIONREAD, &queued) == 0 && queued > 0; }));
        }
        client.close();
        if (holds) desk.answer(held.second, "re:hold");
        ASSERT_TRUE(eventually([&] { return desk.seenLines().size() == 3 && server->clientCount() == 0; }))
            << desk.seenLines().size() << " lines, " << server->clientCount() << " clients";
        EXPECT_EQ(test::lines(c.sent), desk.seenLines());
    }
}

TEST_F(ControlSocket, OverLongLinesAreAnsweredTooMuchDataWithoutReachingTheHandler)
{
    ControlLimits limits;
    limits.maxLine = 8;
    const auto server = serve([](std::string line, Reply reply) { reply("re:" + line); }, limits);
    ControlClient client;
    connect(client);
    const struct {
        std::string sent;  // without its LF
        std::string answer;
    } cases[] = {
        {"12345678", "re:12345678"},
        {"12345678\r", "re:12345678"},
        {"123456789", "ERR -223 Too much data"},
        {"12345678\r\r", "ERR -223 Too much data"},
        {std::string(100000, 'x'), "ERR -223 Too much data"},
        {"ok", "re:ok"},
    };
    std::string all;
    for (const auto& c : cases) all += c.sent + "\n";
    std::string error;
    ASSERT_TRUE(client.send(all, &error)) << error;
    for (const auto& c : cases) EXPECT_EQ(read(client), c.answer) << c.sent.substr(0, 12);
}

TEST_F(ControlSocket, AReplyForAClientThatLeftIsDroppedAndOthersAreStillServed)
{
    Desk desk;
    const auto server = serve(desk.handler());
    ControlClient stays, leaves;
    connect(stays);
    EXPECT_EQ(ask(stays, "now"), "re:now");
    connect(leaves);
    std::string error;
    ASSERT_TRUE(leaves.send("slow\n", &error)) << error;
    const auto [line, reply] = desk.next();
    EXPECT_EQ(line, "slow");
    leaves.close();
    ASSERT_TRUE(eventually([&] { return server->clientCount() == 1; }));
    // A newcomer likely gets the descriptor the one that left had.
    ControlClient comes;
    connect(comes);
    EXPECT_EQ(ask(comes, "now"), "re:now");
    std::thread late([reply = reply] {
        reply("late");
        reply("later");
    });
    late.join();
    EXPECT_EQ(ask(comes, "now 2"), "re:now 2");

    // Only the first of two replies counts, even when the next line is already waiting.
    ASSERT_TRUE(stays.send("twice\nnow again\n", &error)) << error;
    EXPECT_EQ(read(stays), "first");
    EXPECT_EQ(read(stays), "re:now again");
    EXPECT_EQ(server->clientCount(), 2);
}

TEST_F(ControlSocket, AReplyAfterTheServerIsGoneIsSafe)
{
    Desk desk;
    auto server = serve(desk.handler());
    ControlClient client;
    connect(client);
    std::string error;
    ASSERT_TRUE(client.send("slow\n", &error)) << error;
    const auto [line, reply] = desk.next();
    server.reset();
    EXPECT_FALSE(client.readLine(kWaitMs, &error));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path_)));
    std::thread late([reply = reply] { reply("late"); });
    late.join();
}

// The program ends as main() ends it: the commands waiting are answered with an error, then
// the server stops. Every line sent before gets that answer before its connection closes.
TEST_F(ControlSocket, AnswersGivenJustBeforeStopStillReachTheirClients)
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Reply> waiting;
    bool ending = false;
    auto server = serve([&](std::string, Reply reply) {
        std::unique_lock lock(mutex);
        if (ending) {
            lock.unlock();
            return reply("ERR -200 ending");
        }
        waiting.push_back(std::move(reply));
        arrived.notify_all();
    });
    ControlClient first, second;
    connect(first);
    connect(second);
    std::string error;
    ASSERT_TRUE(first.send("a\nb\nc\nd\n", &error)) << error;
    ASSERT_TRUE(second.send("a\nb\n", &error)) << error;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(arrived.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return waiting.size() == 2; }));
        ending = true;
    }
    for (const Reply& r : waiting) r("ERR -200 ending");
    server->stop();
    for (auto [client, lines] : {std::pair{&first, 4}, std::pair{&second, 2}}) {
        for (int i = 0; i < lines; ++i) EXPECT_EQ(read(*client), "ERR -200 ending");
        EXPECT_FALSE(client->readLine(kWaitMs, &error));
        EXPECT_EQ(error, "the connection was closed");
    }
}

TEST_F(ControlSocket, AClientThatDoesNotReadIsDroppedBeyondMaxOutput)
{
    ControlLimits limits;
    limits.maxOutput = 32 * 1024;
    const std::string big(4096, 'z');
    const auto server = serve([&big](std::string, Reply reply) { reply(big); }, limits);
    ControlClient reader, hoarder;
    connect(reader);
    // Far more than maxOutput in all, but it reads each answer.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(ask(reader, "x"), big);

    connect(hoarder);
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "x\n";
    std::string error;
    ASSERT_TRUE(hoarder.send(lines, &error)) << error;
    pollfd p{hoarder.fd(), 0, 0};  // no events asked: only a hang-up or an error wakes it
    ASSERT_EQ(::poll(&p, 1, kWaitMs), 1);
    EXPECT_NE(p.revents & (POLLHUP | POLLERR), 0);
    EXPECT_EQ(ask(reader, "x"), big);
    EXPECT_EQ(server->clientCount(), 1);
}

TEST_F(ControlSocket, NoLineIsHandedOnWhileMoreThan64KiBOfAnswersWaitAndNoneIsLost)
{
    constexpr size_t kHeld = 64 * 1024;
    constexpr int kLines = 400;
    const std::string big(4096, 'z');
    const size_t each = big.size() + 1;
    ControlClient client;
    std::mutex mutex;
    std::condition_variable nearlyHeld;
    int clientFd = -1;
    size_t produced = 0, received = 0, mostUnsent = 0;
    bool near = false;
    // On the server thread, so its buffers stand still: what it has not written yet is what it
    // produced less what the client's socket holds and what the client has read.
    const auto server = serve([&](std::string, Reply reply) {
        {
            std::lock_guard lock(mutex);
            int queued = 0;
            EXPECT_EQ(::ioctl(clientFd, FIONREAD, &queued), 0);
            const size_t unsent = produced - static_cast<size_t>(queued) - received;
            mostUnsent = std::max(mostUnsent, unsent);
            // The next answer takes it over the limit: the last line before the hold.
            if (unsent + each > kHeld) near = true;
            nearlyHeld.notify_all();
            produced += each;
        }
        reply(big);
    });
    connect(client);
    {
        std::lock_guard lock(mutex);
        clientFd = client.fd();
    }
    std::string lines, error;
    for (int i = 0; i < kLines; ++i) lines += "x\n";
    ASSERT_TRUE(client.send(lines, &error)) << error;
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(nearlyHeld.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] { return near; }));
    }
    // Now read it all, under the lock so that the handler's count stays exact.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    std::string answers;
    while (answers.size() < kLines * each && std::chrono::steady_clock::now() < deadline) {
        pollfd p{client.fd(), POLLIN, 0};
        ASSERT_GE(::poll(&p, 1, kWaitMs), 0);
        std::lock_guard lock(mutex);
        char buffer[65536];
        const ssize_t r = ::recv(client.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        ASSERT_TRUE(r > 0 || (r < 0 && errno == EAGAIN)) << "the connection ended after " << answers.size();
        if (r > 0) answers.append(buffer, static_cast<size_t>(r));
        received = answers.size();
    }
    EXPECT_EQ(answers.size(), kLines * each);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), '\n'), kLines);
    std::lock_guard lock(mutex);
    EXPECT_LE(mostUnsent, kHeld);
}

TEST_F(ControlSocket, ClientsBeyondMaxClientsAreTurnedAway)
{
    Desk desk;
    ControlLimits limits;
    limits.maxClients = 2;
    const auto server = serve(desk.handler(), limits);
    ControlClient first, second, third;
    connect(first);
    EXPECT_EQ(ask(first, "now 1"), "re:now 1");
    connect(second);
    EXPECT_EQ(ask(second, "now 2"), "re:now 2");
    connect(third);
    EXPECT_EQ(read(third), "ERR -310 Too many clients");
    std::string error;
    EXPECT_FALSE(third.readLine(kWaitMs, &error));
    EXPECT_EQ(ask(first, "now 3"), "re:now 3");
    EXPECT_EQ(server->clientCount(), 2);
}

// Clients that connect and then say nothing do not lock the others out: when every place is
// taken, the one idle longest, for a minute at least, makes room. One with a command running
// is never idle.
TEST_F(ControlSocket, AClientIdleForAMinuteMakesRoomForANewcomer)
{
    Desk desk;
    ManualClock clock;
    ControlLimits limits;
    limits.maxClients = 2;
    const auto server = serve(desk.handler(), limits, {}, &clock);
    ControlClient busy, quiet;
    connect(busy);
    EXPECT_EQ(ask(busy, "now 1"), "re:now 1");
    connect(quiet);
    EXPECT_EQ(ask(quiet, "now 2"), "re:now 2");

    clock.advance(59.0);
    ControlClient early;
    connect(early);
    EXPECT_EQ(read(early), "ERR -310 Too many clients");
    std::string error;
    ASSERT_TRUE(busy.send("hold\n", &error)) << error;
    const auto [line, reply] = desk.next();
    EXPECT_EQ(line, "hold");

    clock.advance(2.0);
    ControlClient newcomer;
    connect(newcomer);
    EXPECT_EQ(ask(newcomer, "now 3"), "re:now 3");
    EXPECT_FALSE(quiet.readLine(kWaitMs, &error));
    EXPECT_EQ(error, "the connection was closed");
    desk.answer(reply, "re:hold");
    EXPECT_EQ(read(busy), "re:hold");
    EXPECT_EQ(server->clientCount(), 2);

    // Both have been heard from within the minute: the next is turned away.
    ControlClient late;
    connect(late);
    EXPECT_EQ(read(late), "ERR -310 Too many clients");
}

}  // namespace
}  // namespace kelvaro
