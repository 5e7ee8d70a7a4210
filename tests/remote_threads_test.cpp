// Remote control with every thread it involves running at once: a client on the control
// socket, the socket's own thread, the GUI thread serving commands between the operator's
// clicks, and the timer thread acquiring. Built with ThreadSanitizer, this holds them race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program/callbacks.h"
#include "program/program.h"
#include "program/remote_control.h"
#include "program/startup.h"
#include "remote/control_client.h"
#include "remote/control_socket.h"
#include "sim_bench.h"
#include "ui/panel_ids.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;

TEST(RemoteThreads, SocketCommandsAndOperatorClicksBesideRunningTicksDoNotRace)
{
    test::Watchdog dog("remote commands beside clicks and ticks");
    test::ProgramBench b;
    Program& p = b.start();
    ASSERT_EQ(b.result, 1);
    registerCallbacks(p);
    startAcqTimer(p, AsyncTimer::Mode::Manual);
    RemoteControl remote(p, b.desktop, "simulated");

    fs::create_directory("run");
    fs::permissions("run", fs::perms::owner_all);
    std::string error;
    const int fd = listenControlSocket("run/kelvaro.sock", &error);
    ASSERT_GE(fd, 0) << error;
    ControlServer server(fd, "run/kelvaro.sock",
                         [&](std::string line, ControlServer::Reply reply) { remote.submit(std::move(line), std::move(reply)); });
    server.start();

    // The timer ticks as fast as it may, a second of the manual clock after each tick.
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
        while (!stop.load()) {
            if (p.timer.tickNow()) b.clock.advance(1.0);
            else std::this_thread::yield();
        }
    });

    // A test rig's script, on the socket.
    std::vector<std::string> answers;
    std::atomic<bool> scriptDone{false};
    // LOG takes a reading of the settings in force: while the script logs, the operator leaves
    // the coupon alone, or each edit would send LOG after the next acquisition again.
    std::atomic<bool> logging{false};
    std::thread client([&] {
        ControlClient c;
        std::string why;
        if (!c.connect("run/kelvaro.sock", &why)) {
            answers.push_back("connect: " + why);
            scriptDone = true;
            return;
        }
        const char* rounds[] = {"CONF:LIM 45,55", "CONF:AVG 2", "ACQ", "READ?", "WFM?", "CONF:CHAN CH1",
                                "CONF:DIEL 3.1", "CONF:FILT 250", "CONF:WIN 95,125", "CONF:CHAN DIFF", "CONF:FILT OFF"};
        const char* session[] = {"SESS:QUICK", "SESS:SERIAL SN-7", "ACQ", "LOG", "SESS:END"};
        auto ask = [&](const char* line) {
            answers.push_back(c.ask(line, 60000, &why).value_or("no answer: " + why));
        };
        for (int n = 0; n < 8; ++n)
            for (const char* line : rounds) ask(line);
        logging = true;
        for (const char* line : session) ask(line);
        scriptDone = true;
    });

    // The GUI thread: commands between the operator's own edits and menu picks.
    for (int n = 0; !scriptDone.load(); ++n) {
        remote.serve();
        p.desktop.serveRequests();
        if (!logging.load()) {
            p.ui.setDouble(PANEL, PANEL_COUPONEND, 111.0 + n % 3);
            p.ui.commit(PANEL, PANEL_COUPONEND);
        }
        p.ui.menuSelected(n % 2 ? MENUBAR_PLOT_LIGHT : MENUBAR_PLOT_DARK);
        std::this_thread::yield();
    }
    client.join();
    stop = true;
    ticker.join();
    server.stop();
    remote.shutDown();
    p.timer.stop();

    ASSERT_EQ(answers.size(), 8u * 11u + 5u);
    for (const std::string& a : answers) EXPECT_FALSE(a.starts_with("ERR") || a.starts_with("no answer")) << a;
    EXPECT_TRUE(answers.back().ends_with("_report.docx")) << answers.back();
}

}  // namespace
}  // namespace kelvaro
