// The program's side of remote control: command lines handed over from the control socket's
// thread are run on the GUI thread, each as the matching control or menu item runs (same
// callback, same suspend, wait and resume), and answered with one line.
//
// A command runs only while the GUI thread is free: not inside a callback or a popup, where it
// would run in the middle of the operator's work. Until then it waits in a queue.
//
// SESS:REPORT is the exception: the documents are made on a thread of their own, so the window
// stays responsive however long the session, and the command is answered once they are written.
// One report is made at a time; a request that comes while one is made waits its turn.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "remote/command_line.h"

namespace kelvaro {

struct Program;
class DesktopServices;
namespace sim {
class SimulatedInstrument;
enum class Fixture;
}  // namespace sim

class RemoteControl {
public:
    using Reply = std::function<void(std::string answer)>;

    // services: the desktop services the program was made with (a logged reading's picture
    // is taken by them); link: the link as *IDN? names it.
    RemoteControl(Program& p, DesktopServices& services, std::string link);
    ~RemoteControl();
    RemoteControl(const RemoteControl&) = delete;
    RemoteControl& operator=(const RemoteControl&) = delete;

    // Any thread: queues one command line; reply is called once with the answer.
    void submit(std::string line, Reply reply);
    // How a submitted line wakes the GUI thread (the view posts an event that calls serve()).
    void setWakeGui(std::function<void()> wake);
    // With --simulate only: the simulated instrument whose bench SIM:FIX chooses, and what shows
    // the choice (the bench window). Without it SIM:FIX and SIM:FIX? answer an error.
    void setSimulatedBench(sim::SimulatedInstrument* bench, std::function<void(sim::Fixture)> shown = {});

    // GUI thread: runs the queued commands while the GUI thread is free, and answers the ACQs
    // whose acquisition has completed. True while commands still wait: call again shortly.
    bool serve();
    // GUI thread, once the program is ending: the report being made is finished and answered;
    // every other waiting and later command is answered with an error.
    void shutDown();
    // GUI thread: waits until the report being made, if any, is written (serve() answers it).
    void waitForReport();

    // An acquisition asked for by ACQ that has not completed after this long is an error.
    static constexpr double kAcquireTimeout = 60.0;   // s, on the program's clock

private:
    struct Queued {
        std::string line;
        Reply reply;
    };
    struct AcquireWait {
        long after;              // acquisitions begun when ACQ ran
        int64_t deadline;        // program clock, µs
        Reply reply;
    };
    // A LOG waiting for its reading (one at a time: LOG is dimmed while it waits).
    struct LogWaitAnswer {
        int readingsBefore;
        int64_t deadline;        // program clock, µs
        Reply reply;
    };

    // How a command ended besides its answer text.
    struct Outcome {
        bool answered = false;   // it answers later itself (ACQ)
        bool stands = false;     // the answer holds even when a part reported a failure
    };

    // A command's answer: a value or "OK", or an error.
    using Answer = std::variant<std::string, CommandError>;

    bool guiFree() const;
    void run(const std::string& line, const Reply& reply);
    // Runs body with the command's stand-in desktop and message capture, then answers.
    void runScoped(const Reply& reply, const std::function<Answer(class RemoteDesktop&, Outcome*)>& body);
    Answer execute(const Command& c, class RemoteDesktop& standIn, const Reply& reply, Outcome* outcome);
    void answerAcquisitions();
    void answerLogs();
    // A report made on its own thread: answered once done, and the next one waiting started.
    struct ReportJob;
    void startReport(const Command& c, const Reply& reply);
    void startNextReport();
    void answerReports();
    Answer logAnswer(int readingsBefore, Outcome* outcome);
    // Sends the answer; an error also goes on the queue SYST:ERR? reads.
    void answer(const Reply& r, Answer a);
    void queueError(const CommandError& e);
    // The results store's and server's failures, said apart from any command, onto the queue.
    void takeStoreErrors();

    Answer simFixture(const Command& c);

    Program& p_;
    DesktopServices& services_;
    std::string link_;
    sim::SimulatedInstrument* simBench_ = nullptr;          // GUI thread only
    std::function<void(sim::Fixture)> fixtureShown_;        // GUI thread only
    std::mutex mutex_;
    std::deque<Queued> queue_;          // under mutex_
    std::function<void()> wake_;        // under mutex_
    bool shutDown_ = false;             // under mutex_
    std::vector<AcquireWait> waits_;    // GUI thread only
    std::vector<LogWaitAnswer> logWaits_;   // GUI thread only
    std::deque<CommandError> errors_;   // GUI thread only: what SYST:ERR? reports, oldest first
    std::unique_ptr<ReportJob> report_;             // GUI thread only: the report being made
    std::deque<std::unique_ptr<ReportJob>> reports_;   // GUI thread only: those waiting their turn
};

}  // namespace kelvaro
