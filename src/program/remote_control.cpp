#include "program/remote_control.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>
#include <variant>

#include "base/quoted_text.h"
#include "base/version.h"
#include "files/session_text.h"
#include "files/work_dir.h"
#include "instrument/sim/simulated_instrument.h"
#include "program/accessors.h"
#include "program/display.h"
#include "program/exports.h"
#include "program/hands_free.h"
#include "program/log_request.h"
#include "program/operator_badge.h"
#include "program/program.h"
#include "program/report.h"
#include "program/startup.h"
#include "program/statistics.h"
#include "program/timer_protocol.h"
#include "program/traceability.h"
#include "stats/stats_output.h"
#include "store/results_store.h"
#include "ui/panel_ids.h"

namespace kelvaro {

namespace {

constexpr size_t kMaxErrors = 16;     // SYST:ERR? queue; the newest beyond it is lost

CommandError conflict(std::string what) { return {-221, "Settings conflict: " + std::move(what)}; }
CommandError outOfRange() { return {-222, "Data out of range"}; }
CommandError executionError(std::string what) { return {-200, "Execution error: " + std::move(what)}; }
CommandError ending() { return executionError("the program is ending"); }

std::string trimmed(std::string s)
{
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string fixed3(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// The shortest text that reads back as the same double; JSON has no NaN or infinity.
void appendNumber(std::string& out, double v)
{
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

const char* channelWord(int chan)
{
    switch (chan) {
    case kChanDiff: return "DIFF";
    case kChanCh1: return "CH1";
    case kChanCh2: return "CH2";
    default: return "NONE";
    }
}

// The last line of a text file, without its end: read from its last 4 KiB, which hold a whole
// log line (at most 1023 characters).
std::string lastLine(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::streamoff size = in.tellg();
    const std::streamoff from = size > 4096 ? size - 4096 : 0;
    in.seekg(from);
    std::string tail(static_cast<size_t>(size - from), '\0');
    if (!in.read(tail.data(), static_cast<std::streamsize>(tail.size()))) return {};
    std::string_view s = tail;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
    const size_t nl = s.rfind('\n');
    return std::string(nl == std::string_view::npos ? s : s.substr(nl + 1));
}

}  // namespace

// Answers the dialogues of the command that runs, from its arguments: the file it names, yes
// to a confirmation. Message popups are kept for the answer. A picture is taken for real.
class RemoteDesktop final : public DesktopServices {
public:
    explicit RemoteDesktop(DesktopServices& real) : real_(real) {}

    std::optional<std::string> file;          // the path a file dialog is answered with
    std::optional<std::string> reason;        // the reason a void's question is answered with
    struct Popup {
        std::string title, text;
    };
    std::vector<Popup> popups;
    bool unanswered = false;                  // a dialogue asked for what the command did not give

    void messagePopup(const std::string& title, const std::string& text) override { popups.push_back({title, text}); }
    int confirmPopup(const std::string&, const std::string&, bool) override { return 1; }
    std::optional<std::string> fileSelectPopup(const FileDialogRequest&) override
    {
        if (!file) unanswered = true;
        return std::exchange(file, std::nullopt);
    }
    std::optional<std::string> textPopup(const std::string&, const std::string&, const std::string&) override
    {
        unanswered = true;
        return std::nullopt;
    }
    std::optional<std::string> secretPopup(const std::string&, const std::string&) override
    {
        unanswered = true;
        return std::nullopt;
    }
    std::optional<std::string> reasonPopup(const std::string&, const std::string&, const std::vector<std::string>&) override
    {
        if (!reason) unanswered = true;
        return std::exchange(reason, std::nullopt);
    }
    std::string panelPicture(int panel) override { return real_.panelPicture(panel); }
    void beep() override { real_.beep(); }
    int printPanel(int, const PrintRequest&) override
    {
        unanswered = true;
        return 0;
    }
    bool openDocument(const std::string&) override
    {
        unanswered = true;
        return false;
    }

private:
    DesktopServices& real_;
};

namespace {

// While it lives, the GUI thread's dialogues go to the stand-in and its messages are kept.
struct CommandScope {
    CommandScope(Program& p, RemoteDesktop& standIn) : p(p)
    {
        p.capturedMessages = &messages;
        p.desktop.setStandIn(&standIn);
    }
    ~CommandScope()
    {
        p.desktop.setStandIn(nullptr);
        p.capturedMessages = nullptr;
    }
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    Program& p;
    std::vector<CapturedMessage> messages;
};

// Whether the operator could use the control now; why not, otherwise.
std::optional<CommandError> unavailable(UiModel& ui, int panel, int control)
{
    if (panel == PANEL && ui.isPanelDimmed(PANEL)) return conflict("the session panel is up");
    if (panel == SESSION && !ui.isPanelVisible(SESSION)) return conflict("the session panel is not up");
    if (!ui.isVisible(panel, control) || ui.isDimmed(panel, control))
        return conflict(trimmed(ui.label(panel, control)) + " is not available now");
    return std::nullopt;
}

std::optional<CommandError> press(UiModel& ui, int panel, int control)
{
    if (auto e = unavailable(ui, panel, control)) return e;
    ui.commit(panel, control);
    return std::nullopt;
}

std::optional<CommandError> select(UiModel& ui, int item)
{
    if (ui.isPanelDimmed(PANEL)) return conflict("the session panel is up");
    if (ui.isMenuDimmed(item)) return conflict(ui.menuItemName(item) + " is not available now");
    ui.menuSelected(item);
    return std::nullopt;
}

bool inRange(UiModel& ui, int control, double v)
{
    return v >= ui.numericMinimum(PANEL, control) && v <= ui.numericMaximum(PANEL, control);
}

// Two numeric fields edited, then the callback they share run once.
std::optional<CommandError> enterPair(UiModel& ui, int first, int second, const Command& c)
{
    if (auto e = unavailable(ui, PANEL, first)) return e;
    if (auto e = unavailable(ui, PANEL, second)) return e;
    if (!inRange(ui, first, c.numbers[0]) || !inRange(ui, second, c.numbers[1])) return outOfRange();
    ui.setDouble(PANEL, first, c.numbers[0]);
    ui.setDouble(PANEL, second, c.numbers[1]);
    ui.commit(PANEL, second);
    return std::nullopt;
}

std::optional<CommandError> enterNumber(UiModel& ui, int control, double v)
{
    if (auto e = unavailable(ui, PANEL, control)) return e;
    if (!inRange(ui, control, v)) return outOfRange();
    ui.setDouble(PANEL, control, v);
    ui.commit(PANEL, control);
    return std::nullopt;
}

std::optional<CommandError> setFilterCommand(UiModel& ui, const Command& c)
{
    if (auto e = unavailable(ui, PANEL, PANEL_FILTER)) return e;
    if (c.word == "OFF") {
        if (ui.getInt(PANEL, PANEL_FILTER) != 0) {
            ui.setInt(PANEL, PANEL_FILTER, 0);
            ui.commit(PANEL, PANEL_FILTER);
        }
        return std::nullopt;
    }
    if (!inRange(ui, PANEL_FILTERWIDTH, c.numbers[0])) return outOfRange();
    if (ui.getInt(PANEL, PANEL_FILTER) == 0) {
        ui.setInt(PANEL, PANEL_FILTER, 1);
        ui.commit(PANEL, PANEL_FILTER);
    }
    return enterNumber(ui, PANEL_FILTERWIDTH, c.numbers[0]);
}

std::string readingJson(const Program& p)
{
    // What the panel shows, as last judged: read without waiting for the tick, so a query
    // neither waits for a long acquisition nor holds up the next.
    const Reading d = p.displayed.latest();
    char stamp[32] = {};
    if (d.acquired()) formatLogStamp(d.time, stamp);
    std::string out = "{\"verdict\":";
    out += d.passed() ? "\"PASS\"" : "\"FAIL\"";
    out += ",\"average\":" + jsonNumber(d.verdict.average, "%.3f");
    out += ",\"minimum\":" + jsonNumber(d.verdict.minimum, "%.3f");
    out += ",\"maximum\":" + jsonNumber(d.verdict.maximum, "%.3f");
    out += ",\"lower\":" + jsonNumber(d.settings.lower, "%.3f");
    out += ",\"upper\":" + jsonNumber(d.settings.upper, "%.3f");
    out += ",\"channel\":";
    out += jsonQuoted(channelWord(d.settings.channel));
    out += ",\"timestamp\":" + jsonQuoted(stamp);
    // The judgement's findings after the fields above, which stay as they were.
    const Judgement& j = d.judgement;
    const WorstSample& w = j.worst;
    const bool place = w.found && j.validity == Validity::Valid;
    out += ",\"validity\":" + jsonQuoted(validityWord(j.validity));
    out += ",\"band\":";
    out += j.validity == Validity::Valid ? jsonQuoted(bandWord(j.band)) : std::string("null");
    out += ",\"rule\":" + jsonQuoted(ruleWord(j.rule));
    out += ",\"worst_in\":" + (place ? jsonNumber(w.x, "%.3f") : std::string("null"));
    out += ",\"worst_percent\":" + (place ? jsonNumber(w.percentOfCoupon, "%.1f") : std::string("null"));
    out += ",\"worst_value\":" + (place ? jsonNumber(w.value, "%.3f") : std::string("null"));
    out += ",\"margin\":" + (place ? jsonNumber(w.margin, "%.3f") : std::string("null"));
    out += ",\"samples_outside\":" + std::to_string(j.samplesOutside);
    out += ",\"too_short\":";
    out += j.length.tooShort ? "true" : "false";
    // Hands free: whether the reading shown is the one it logged.
    if (handsFreeOn(p)) {
        out += ",\"logged\":";
        out += p.state.handsFree.logged.load() == p.state.timer.acquisitionsDone.load() ? "true" : "false";
    }
    out += "}";
    return out;
}

std::string waveformJson(const Program& p)
{
    const Reading d = p.displayed.latest();
    std::string out;
    out.reserve(48 * kRecordLength);
    out = "{\"x\":[";
    for (int i = 0; i < kRecordLength; ++i) {
        if (i) out += ',';
        appendNumber(out, d.x[static_cast<size_t>(i)]);
    }
    out += "],\"y\":[";
    for (int i = 0; i < kRecordLength; ++i) {
        if (i) out += ',';
        appendNumber(out, d.y[static_cast<size_t>(i)]);
    }
    out += "]}";
    return out;
}

std::optional<CommandError> pickCoupon(UiModel& ui, const std::string& label)
{
    if (auto e = unavailable(ui, PANEL, PANEL_COUPONS)) return e;
    const int items = ui.listCount(PANEL, PANEL_COUPONS);
    for (int i = 0; i < items; ++i) {
        if (ui.listLabel(PANEL, PANEL_COUPONS, i) != label) continue;
        ui.setListIndex(PANEL, PANEL_COUPONS, i);
        ui.commit(PANEL, PANEL_COUPONS);
        return std::nullopt;
    }
    return CommandError{-224, "Illegal parameter value: no coupon " + label + " in this session"};
}

}  // namespace

// What a SESS:REPORT needs, taken on the GUI thread when it is asked for, so that the thread
// making the documents reads nothing the program changes meanwhile.
struct RemoteControl::ReportJob {
    std::filesystem::path log;
    int channels = 0;
    FileFaults faults;                     // the program's as they were: the files' faults for tests
    PdfRenderer* renderer = nullptr;
    PdfPaper paper = PdfPaper::Locale;
    ReportStatistics statistics;
    std::filesystem::path store;           // the results store, for the coupons; empty: none
    std::string storeKey;                  // the log as the store names it
    Reply reply;

    RemadeReport made;
    std::atomic<bool> done{false};
    std::thread thread;

    // On its own thread. The results store is opened again there, as "kelvaro --report" does,
    // so that its reads wait for nothing of the program's.
    void run()
    {
        std::unique_ptr<ResultsStore> opened;
        if (!store.empty()) {
            std::string error;
            opened = ResultsStore::open(store, &error);
        }
        made = remakeReport(log, channels, faults, renderer, paper,
                            opened ? couponLookup(*opened, storeKey) : CouponLookup{}, statistics);
    }
};

RemoteControl::RemoteControl(Program& p, DesktopServices& services, std::string link)
    : p_(p), services_(services), link_(std::move(link))
{
}

RemoteControl::~RemoteControl() { shutDown(); }

void RemoteControl::setWakeGui(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void RemoteControl::setSimulatedBench(sim::SimulatedInstrument* bench, std::function<void(sim::Fixture)> shown)
{
    simBench_ = bench;
    fixtureShown_ = std::move(shown);
}

// The fixture on the simulated bench, by the name its window gives its button; a name in any case.
RemoteControl::Answer RemoteControl::simFixture(const Command& c)
{
    if (!simBench_) return executionError("there is no simulated bench (kelvaro --simulate)");
    if (c.query) return std::string(sim::fixtureName(simBench_->fixture()));
    std::string name = c.text;
    for (char& ch : name)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const std::optional<sim::Fixture> f = sim::findFixture(name);
    if (!f) return CommandError{-224, "Illegal parameter value: no fixture " + c.text + " on the simulated bench"};
    simBench_->setFixture(*f);
    if (fixtureShown_) fixtureShown_(*f);
    return std::string("OK");
}

void RemoteControl::submit(std::string line, Reply reply)
{
    std::function<void()> wake;
    bool queued = false;
    {
        std::lock_guard lock(mutex_);
        if (!shutDown_) {
            queue_.push_back({std::move(line), reply});
            wake = wake_;
            queued = true;
        }
    }
    if (!queued) reply(errorAnswer(ending()));
    else if (wake) wake();
}

bool RemoteControl::guiFree() const
{
    return p_.ui.callbacksRunning() == 0 && !p_.desktop.showingPopup();
}

bool RemoteControl::serve()
{
    if (!guiFree()) return true;
    takeStoreErrors();
    answerAcquisitions();
    answerLogs();
    answerReports();
    for (;;) {
        Queued next;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() || shutDown_)
                return !queue_.empty() || !waits_.empty() || !logWaits_.empty() || report_ != nullptr;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        run(next.line, next.reply);
        if (!guiFree()) return true;
    }
}

void RemoteControl::shutDown()
{
    std::deque<Queued> queued;
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        queued.swap(queue_);
    }
    for (Queued& q : queued) q.reply(errorAnswer(ending()));
    // The report being made is finished: its files are then whole, and it is answered.
    for (std::unique_ptr<ReportJob>& job : std::exchange(reports_, {})) job->reply(errorAnswer(ending()));
    waitForReport();
    answerReports();
    for (AcquireWait& w : std::exchange(waits_, {})) w.reply(errorAnswer(ending()));
    if (!logWaits_.empty()) dropLogRequest(p_);
    for (LogWaitAnswer& w : std::exchange(logWaits_, {})) w.reply(errorAnswer(ending()));
}

void RemoteControl::startReport(const Command& c, const Reply& reply)
{
    Program& p = p_;
    auto job = std::make_unique<ReportJob>();
    job->log = inWorkDir(p.workDir, c.text);
    job->channels = p.instrument.cal.channels;
    job->faults = p.fileFaults;
    job->renderer = p.pdfRenderer;
    job->paper = p.state.prefs.reportPaper;
    job->statistics = {p.state.prefs.reportStatistics, p.chartPainter};
    if (p.results.store) {
        job->store = p.results.store->path();
        job->storeKey = std::filesystem::path(c.text).lexically_normal().generic_string();
    }
    job->reply = reply;
    reports_.push_back(std::move(job));
    if (!report_) startNextReport();
}

void RemoteControl::startNextReport()
{
    if (report_ || reports_.empty()) return;
    report_ = std::move(reports_.front());
    reports_.pop_front();
    ReportJob* job = report_.get();
    job->thread = std::thread([this, job] {
        job->run();
        job->done.store(true);
        // Under the lock, so that the view cannot take its wake away while it is called.
        std::lock_guard lock(mutex_);
        if (wake_) wake_();
    });
}

void RemoteControl::waitForReport()
{
    if (report_ && report_->thread.joinable()) report_->thread.join();
}

void RemoteControl::answerReports()
{
    if (!report_ || !report_->done.load()) return;
    waitForReport();
    const std::unique_ptr<ReportJob> job = std::move(report_);
    const RemadeReport& made = job->made;
    if (made.result == 1) answer(job->reply, made.reportPath);
    else if (made.result == -3) answer(job->reply, CommandError{-224, "Illegal parameter value: " + made.error});
    else answer(job->reply, CommandError{made.result == -1 ? 2051 : 2052, made.error});
    startNextReport();
}

void RemoteControl::queueError(const CommandError& e)
{
    if (errors_.size() < kMaxErrors) errors_.push_back(e);
    else errors_.back() = {-350, "Queue overflow"};
}

void RemoteControl::takeStoreErrors()
{
    for (const CapturedMessage& m : takeResultsErrors(p_.results)) queueError({m.code, m.text});
}

void RemoteControl::answer(const Reply& r, Answer a)
{
    if (auto* e = std::get_if<CommandError>(&a)) {
        queueError(*e);
        r(errorAnswer(*e));
    } else {
        r(std::get<std::string>(std::move(a)));
    }
}

void RemoteControl::answerAcquisitions()
{
    const long done = p_.state.timer.acquisitionsDone.load();
    const int64_t now = p_.clock.nowMicros();
    for (auto it = waits_.begin(); it != waits_.end();) {
        if (done > it->after) {
            answer(it->reply, std::string("OK"));
        } else if (now >= it->deadline || p_.ending.isEnding()) {
            answer(it->reply, executionError("no acquisition completed"));
        } else {
            ++it;
            continue;
        }
        it = waits_.erase(it);
    }
}

RemoteControl::Answer RemoteControl::logAnswer(int readingsBefore, Outcome* outcome)
{
    State& s = p_.state;
    if (s.session.readingCount == readingsBefore) return std::string("OK");   // the failure is in the messages
    outcome->stands = true;
    return lastLine(inWorkDir(p_.workDir, s.session.logPath));
}

void RemoteControl::answerLogs()
{
    const LogWait& w = p_.state.session.logWait;
    const int64_t now = p_.clock.nowMicros();
    for (auto it = logWaits_.begin(); it != logWaits_.end();) {
        if (!w.pending) {
            answer(it->reply, executionError("the session ended before the reading was logged"));
        } else if (readingReady(p_.state.timer, w.after)) {
            const int before = it->readingsBefore;
            runScoped(it->reply, [&](RemoteDesktop&, Outcome* outcome) {
                serveLogRequest(p_, nullptr, true);
                return logAnswer(before, outcome);
            });
        } else if (now >= it->deadline || p_.ending.isEnding()) {
            dropLogRequest(p_);
            answer(it->reply, executionError("no acquisition completed"));
        } else {
            ++it;
            continue;
        }
        it = logWaits_.erase(it);
    }
}

void RemoteControl::run(const std::string& line, const Reply& r)
{
    auto parsed = parseCommand(line);
    if (auto* e = std::get_if<CommandError>(&parsed)) return answer(r, std::move(*e));
    const Command& c = std::get<Command>(parsed);
    if (p_.ending.isEnding() || p_.ui.quitRequested()) return answer(r, ending());
    runScoped(r, [&](RemoteDesktop& standIn, Outcome* outcome) { return execute(c, standIn, r, outcome); });
}

void RemoteControl::runScoped(const Reply& r, const std::function<Answer(RemoteDesktop&, Outcome*)>& body)
{
    RemoteDesktop standIn(services_);
    Outcome outcome;
    Answer result;
    std::vector<CapturedMessage> messages;
    {
        CommandScope scope(p_, standIn);
        result = body(standIn, &outcome);
        messages = std::move(scope.messages);
    }
    if (outcome.answered) return;
    if (outcome.stands) {
        // Done, though a part of it reported a failure (a logged reading whose picture was
        // not saved): the answer stands and the failures go on the error queue.
        for (const CapturedMessage& m : messages)
            if (m.code != 0) queueError({m.code, m.text});
    } else if (std::holds_alternative<std::string>(result)) {
        // A failure the program reported, in a message or a popup, is the command's answer:
        // the last one, where the operation stopped (a LOG whose picture and then line failed
        // answers the line); any before it go on the error queue.
        const CapturedMessage* last = nullptr;
        for (const CapturedMessage& m : messages) {
            if (m.code == 0) continue;
            if (last) queueError({last->code, last->text});
            last = &m;
        }
        if (last) return answer(r, CommandError{last->code, last->text});
        for (const RemoteDesktop::Popup& pop : standIn.popups) {
            int code = 0;
            if (std::sscanf(pop.title.c_str(), "Error #%d", &code) == 1 && code != 0)
                return answer(r, CommandError{code, pop.text});
        }
        if (standIn.unanswered) return answer(r, executionError("this needs the operator at the bench"));
    }
    answer(r, std::move(result));
}

RemoteControl::Answer RemoteControl::execute(const Command& c, RemoteDesktop& standIn, const Reply& r, Outcome* outcome)
{
    Program& p = p_;
    State& s = p.state;
    auto result = [](std::optional<CommandError> e) -> Answer {
        if (e) return *std::move(e);
        return std::string("OK");
    };

    // A session that started stands, though a part of its start reported a failure (its record
    // not stored yet): the failure goes on the error queue.
    auto sessionStart = [&](std::optional<CommandError> e, Outcome* o) -> Answer {
        if (!e && s.session.active != SessionKind::None) o->stands = true;
        return result(std::move(e));
    };

    switch (c.verb) {
    case Verb::Identify: {
        const char* model = p_.instrument.cal.model[0] ? p_.instrument.cal.model : "unknown";
        return std::string("RIR,Ezidozev ") + model + "," + link_ + "," + productTitle();
    }
    case Verb::NextError: {
        // What the store's writer says of the records kept so far comes first.
        settleStore(p.results, kStoreReadWait);
        takeStoreErrors();
        if (errors_.empty()) return std::string("0,\"No error\"");
        const CommandError e = std::move(errors_.front());
        errors_.pop_front();
        return std::to_string(e.code) + "," + jsonQuoted(e.text);
    }
    case Verb::Reset: return result(select(p.ui, MENUBAR_FILE_RESETSETTINGS));

    case Verb::Channel:
        if (c.query) return std::string(channelWord(checkedChannel(p.ui)));
        return result(select(p.ui, c.word == "DIFF"  ? MENUBAR_CHANNEL_DIFF
                                : c.word == "CH1" ? MENUBAR_CHANNEL_CH1
                                                  : MENUBAR_CHANNEL_CH2));
    case Verb::Limits:
        if (c.query) return fixed3(getLimitMin(p.ui)) + "," + fixed3(getLimitMax(p.ui));
        return result(enterPair(p.ui, PANEL_LIMITMIN, PANEL_LIMITMAX, c));
    case Verb::Window:
        if (c.query) return fixed3(getXStart(p.ui)) + "," + fixed3(getXEnd(p.ui));
        return result(enterPair(p.ui, PANEL_XSTART, PANEL_XEND, c));
    case Verb::Coupon:
        if (c.query) return fixed3(getCouponStart(p.ui)) + "," + fixed3(getCouponEnd(p.ui));
        return result(enterPair(p.ui, PANEL_COUPONSTART, PANEL_COUPONEND, c));
    case Verb::Dielectric:
        if (c.query) return fixed3(getDiel(p.ui));
        return result(enterNumber(p.ui, PANEL_DIEL, c.numbers[0]));
    case Verb::Averaging:
        if (c.query) return std::to_string(getAcqNum(p.ui));
        return result(enterNumber(p.ui, PANEL_AVERAGING, c.numbers[0]));
    case Verb::Filter:
        if (c.query) return getFilter(p.ui) == 1 ? std::to_string(getFilterWidth(p.ui)) : std::string("OFF");
        return result(setFilterCommand(p.ui, c));
    case Verb::AutoAcquire:
        if (c.query) return std::string(getAutoAcq(p.ui) == 1 ? "ON" : "OFF");
        if (auto e = unavailable(p.ui, PANEL, PANEL_ACQUIREMODE)) return *e;
        p.ui.setInt(PANEL, PANEL_ACQUIREMODE, c.word == "ON" ? 1 : 0);   // read by the tick; no callback
        return std::string("OK");

    case Verb::HandsFree:
        if (c.query) return std::string(handsFreeOn(p) ? "ON" : "OFF");
        setHandsFree(p, c.word == "ON");
        return std::string("OK");

    case Verb::Acquire: {
        if (auto e = unavailable(p.ui, PANEL, PANEL_ACQUIRE)) return *e;
        // Only an acquisition that begins after this one is asked for will do.
        const long after = s.timer.acquisitionsBegun.load();
        p.ui.commit(PANEL, PANEL_ACQUIRE);
        waits_.push_back({after, p.clock.nowMicros() + static_cast<int64_t>(kAcquireTimeout * 1e6), r});
        outcome->answered = true;
        return std::string();
    }
    case Verb::Reading: return readingJson(p);
    case Verb::Waveform: return waveformJson(p);

    case Verb::CalInternal: return result(select(p.ui, MENUBAR_CAL_INTCAL));
    case Verb::CalExternal:
        return executionError("external calibration needs the operator to place the standards");
    case Verb::CalZero: return result(select(p.ui, MENUBAR_CAL_SETZERO));
    case Verb::CalCoupon: return result(select(p.ui, MENUBAR_CAL_COUPONOPEN));

    case Verb::QuickSession: return sessionStart(press(p.ui, PANEL, PANEL_QUICKSESSION), outcome);
    case Verb::LoadDefinitions: {
        // As FULL LOG and "Load Definitions File": the session panel comes up first.
        if (!p.ui.isPanelVisible(SESSION)) {
            if (auto e = press(p.ui, PANEL, PANEL_ADVANCEDSESSION)) return *e;
        }
        const std::filesystem::path path(c.text);
        standIn.file = (path.is_absolute() ? path : p.workDir / path).string();
        return result(press(p.ui, SESSION, SESSION_LOAD));
    }
    case Verb::StartSession: return sessionStart(press(p.ui, SESSION, SESSION_START), outcome);
    case Verb::CancelSession: return result(press(p.ui, SESSION, SESSION_CANCEL));
    case Verb::Serial: {
        if (auto e = unavailable(p.ui, PANEL, PANEL_SERIAL)) return *e;
        // A refused serial leaves none in force: a LOG after it is refused, never logged under
        // the serial before.
        if (const std::optional<SerialRefusal> refusal = serialRefusal(c.text)) {
            refuseSerial(p, *refusal);
            return CommandError{2116, refusal->message};
        }
        p.ui.setText(PANEL, PANEL_SERIAL, c.text);
        p.ui.setHint(PANEL, PANEL_SERIAL, "");
        s.session.serialRefused = false;
        return std::string("OK");
    }
    case Verb::Operator: {
        // The badge as a text in double quotes; "" when none is given.
        if (c.query) return "\"" + p.state.prefs.operatorBadge + "\"";
        if (const std::optional<SerialRefusal> refusal = setOperator(p, c.text)) return CommandError{2124, refusal->message};
        return std::string("OK");
    }
    case Verb::PickCoupon: return result(pickCoupon(p.ui, c.text));
    case Verb::Log: {
        const int before = s.session.readingCount;
        if (auto e = press(p.ui, PANEL, PANEL_LOGDATA)) return *e;
        if (s.session.logWait.pending) {
            // Answered once the reading has been acquired and logged.
            s.session.logWait.remote = true;
            logWaits_.push_back({before, p.clock.nowMicros() + static_cast<int64_t>(kAcquireTimeout * 1e6), r});
            outcome->answered = true;
            return std::string();
        }
        return logAnswer(before, outcome);
    }
    case Verb::EndSession: {
        if (s.session.active == SessionKind::None) return CommandError{2093, "No active log session to close."};
        if (auto e = press(p.ui, PANEL, PANEL_ENDSESSION)) return *e;
        // REPORT shows once the close has written a report: also for a log whose only line
        // was written though its close failed, which counts no reading.
        if (!p.ui.isVisible(PANEL, PANEL_VIEWREPORT)) return std::string("OK");
        return inWorkDir(p.workDir, s.session.reportPath);
    }
    case Verb::ReportPdf: {
        // The PDF of the last session closed with a report, while it is there.
        std::error_code ec;
        const std::string pdf = inWorkDir(p.workDir, pdfReportPath(p.state.session.reportPath));
        if (s.session.reportPath[0] == '\0' || !std::filesystem::is_regular_file(pdf, ec))
            return CommandError{2314, "No PDF report has been written."};
        return pdf;
    }
    case Verb::Statistics: {
        // By class, of the running session (the last one when none runs), as the statistics
        // window shows it by default.
        const std::optional<ReadingFilter> session = sessionFilter(p.results);
        if (!session) return CommandError{2315, "No session has been stored in the results store yet."};
        std::string error;
        ResultsReadings readings(p.results);
        const auto classes = sessionStatistics(readings, *session, c.text, &error);
        if (!classes) return CommandError{2316, "Results store: " + error};
        return statsJson(*classes, false);
    }
    case Verb::VoidReading: {
        // Void Last Reading, its question answered with the reason given (any text: a script
        // is not a scanner). A failure is in the messages.
        if (c.text.find_first_not_of(' ') == std::string::npos) return CommandError{-224, "Illegal parameter value"};
        standIn.reason = c.text;
        return result(select(p.ui, MENUBAR_SESSION_VOID));
    }
    case Verb::RemakeReport:
        // As "kelvaro --report", with the page header of the instrument in use; made on a thread
        // of its own and answered when written.
        // Readings logged a moment ago are in the store first (briefly: a locked store is not
        // waited for), so the report's own store connection finds their coupons.
        settleStore(p.results, kStoreReadWait);
        startReport(c, r);
        outcome->answered = true;
        return std::string();
    case Verb::SimFixture: return simFixture(c);
    case Verb::CalStatus: return traceStatusJson(p);
    }
    return CommandError{-113, "Undefined header"};
}

}  // namespace kelvaro
