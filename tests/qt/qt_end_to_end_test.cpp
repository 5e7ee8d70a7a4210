// The whole program as an operator uses it: through the buttons, fields, lists and menu items
// of its window, on the simulated bench and Qt's offscreen platform.
#include <QAbstractSpinBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kelvaro_process.h"
#include "program/accessors.h"
#include "qt_program_bench.h"
#include "test_support.h"
#include "ui/panel_ids.h"
#include "ui/qt/qt_graph_view.h"

namespace kelvaro {

// Takes the documents the program asks the desktop to open, instead of an application.
class DocumentCatcher : public QObject {
    Q_OBJECT
public:
    DocumentCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~DocumentCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    std::vector<std::string> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

struct EndToEnd : testing::Test {
    test::QtProgramBench b;
    test::DialogOperator op;

    void SetUp() override
    {
        ASSERT_EQ(b.start(), 1);
        b.tick();
    }

    void click(const char* button) { b.click(button); }
    void menu(const char* item) { b.menu(item); }
    // Types into a field and presses Return, as the operator enters a value.
    void type(const char* field, const QString& text)
    {
        QWidget* w = b.widget(field);
        ASSERT_NE(w, nullptr) << field;
        w->setFocus();
        if (auto* line = qobject_cast<QLineEdit*>(w)) line->selectAll();
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) spin->selectAll();
        QTest::keyClicks(w, text);
        QTest::keyClick(w, Qt::Key_Return);
        b.window->syncNow();
    }
    QString verdict() const { return b.widget<QPushButton>("PANEL_PASSFAIL")->text().trimmed(); }
    std::string log() const { return b.p.ui.getText(PANEL, PANEL_MESSAGE); }
    QString abs(const char* relative) const { return QString::fromStdString((b.p.workDir / relative).string()); }

    // The files of a closed session: its log lines, the pictures and CSV files of its readings,
    // and its report's pictures and page breaks.
    struct Closed {
        std::vector<std::string> log;
        int pictures = 0, csvs = 0, reportPictures = 0, pageBreaks = 0;
    };
    Closed closedSession(const std::string& dir, const std::string& board) const
    {
        Closed c;
        const fs::path d = b.p.workDir / dir;
        c.log = lines(readFile(d / (board + "_log.csv")));
        for (const auto& f : fs::directory_iterator(d / "readings")) {
            c.pictures += f.path().extension() == ".png";
            c.csvs += f.path().extension() == ".csv";
        }
        const auto parts = test::unzip(d / (board + "_report.docx"));
        for (const auto& [name, bytes] : parts) c.reportPictures += name.starts_with("word/media/");
        if (const auto doc = parts.find("word/document.xml"); doc != parts.end())
            for (size_t at = 0; (at = doc->second.find("w:type=\"page\"", at)) != std::string::npos; ++at) ++c.pageBreaks;
        return c;
    }
};

TEST_F(EndToEnd, StartUpShowsALivePassAndAQuickSessionOfTwoReadingsGivesItsReport)
{
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    EXPECT_NEAR(b.widget<QAbstractSpinBox>("PANEL_IMPED")->text().toDouble(), 100.0, 2.0);

    click("PANEL_QUICKSESSION");
    const std::string dir = b.p.state.session.sessionDir;
    ASSERT_EQ(b.p.state.session.active, SessionKind::Quick);
    for (const char* serial : {"SN-1", "SN-2"}) {
        // Return in the serial presses LOG, which waits for an acquisition begun after it, then
        // logs it.
        type("PANEL_SERIAL", QString::fromUtf8(serial));
        EXPECT_FALSE(b.widget<QPushButton>("PANEL_LOGDATA")->isEnabled());
        b.tick();
        EXPECT_TRUE(b.widget<QPushButton>("PANEL_LOGDATA")->isEnabled());
    }
    click("PANEL_ENDSESSION");
    EXPECT_EQ(b.p.state.session.active, SessionKind::None);

    const Closed c = closedSession(dir, "");
    ASSERT_EQ(c.log.size(), 3u);
    for (int i : {1, 2}) {
        EXPECT_TRUE(c.log[i].starts_with("\"SN-" + std::to_string(i) + "\",")) << c.log[i];
        EXPECT_NE(c.log[i].find(",\"PASS\","), std::string::npos) << c.log[i];
    }
    EXPECT_EQ(c.pictures, 2);
    EXPECT_EQ(c.csvs, 2);
    EXPECT_EQ(c.reportPictures, 2);
    EXPECT_EQ(c.pageBreaks, 1);   // two pages

    DocumentCatcher catcher;
    click("PANEL_VIEWREPORT");
    ASSERT_EQ(catcher.opened.size(), 1u);
    EXPECT_EQ(fs::path(catcher.opened[0]), b.p.workDir / dir / "_report.docx");
    EXPECT_EQ(op.popups, std::vector<QString>{QStringLiteral("End Session")});   // END SESSION asks
}

TEST_F(EndToEnd, AFullSessionFromADefinitionsFileLogsEachCouponOnItsChannel)
{
    {
        std::ofstream f(b.p.workDir / "definitions/board.txt");
        f << "Kelvaro session definitions\n"
             "LOT-42|BRD-7|Acme|PN-100|B|SE50,DIFF100|50,100|0,1|10,10|5,4.5|0,6\n";
    }
    click("PANEL_ADVANCEDSESSION");
    ASSERT_TRUE(b.p.ui.isPanelVisible(SESSION));
    op.files = {abs("definitions/board.txt")};
    click("SESSION_LOAD");
    EXPECT_EQ(b.widget<QLineEdit>("SESSION_BOARD")->text(), QStringLiteral("BRD-7"));
    click("SESSION_START");
    ASSERT_EQ(b.p.state.session.active, SessionKind::Defined);
    EXPECT_FALSE(b.p.ui.isPanelVisible(SESSION));

    auto* coupons = b.widget<QListWidget>("PANEL_COUPONS");
    ASSERT_NE(coupons, nullptr);
    ASSERT_EQ(coupons->count(), 2);
    // Coupon 1 is applied at the start: single-ended, 45 to 55 Ohm.
    b.put(sim::Fixture::CouponSingleEnded);
    b.tick();
    EXPECT_EQ(checkedChannel(b.p.ui), kChanCh1);
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    click("PANEL_LOGDATA");
    b.tick();
    coupons->setCurrentRow(1);
    b.window->syncNow();
    EXPECT_EQ(checkedChannel(b.p.ui), kChanDiff);
    b.put(sim::Fixture::CouponDifferential);
    // Logged at once after the pick: the reading logged is one of this coupon. The board
    // done, the next board's ID is asked for; none given, this board stays open.
    op.texts = {QString()};
    click("PANEL_LOGDATA");
    b.tick();
    // The box holds what was logged until the next reading is judged.
    EXPECT_EQ(verdict(), QStringLiteral("DIFF100 PASS logged"));
    b.tick();
    EXPECT_EQ(verdict(), QStringLiteral("PASS"));
    click("PANEL_ENDSESSION");

    const Closed c = closedSession("sessions/LOT-42", "BRD-7");
    ASSERT_EQ(c.log.size(), 3u);
    EXPECT_NE(c.log[1].find("\"SE50\""), std::string::npos) << c.log[1];
    EXPECT_NE(c.log[2].find("\"DIFF100\""), std::string::npos) << c.log[2];
    EXPECT_EQ(c.pictures, 2);
    EXPECT_EQ(c.csvs, 2);
    EXPECT_EQ(c.pageBreaks, 1);
    // END SESSION asks.
    EXPECT_EQ(op.popups, (std::vector<QString>{QStringLiteral("Next Board"), QStringLiteral("End Session")}));
}

// The operator moves the probes on the bench as each popup says, then answers it.
TEST_F(EndToEnd, ExternalCalibrationIsWalkedThroughWithTheFixtureMovedAtEachPopup)
{
    op.beforeAnswer = [this](const QString& title) {
        if (title.contains(QStringLiteral("OPEN"))) b.put(sim::Fixture::ProbeOpen);
        else if (title.contains(QStringLiteral("Connect the differential"))) b.put(sim::Fixture::Load100Differential);
        else if (title.contains(QStringLiteral("Connect the single-ended"))) b.put(sim::Fixture::Load50SingleEnded);
    };
    menu("External Calibration");
    EXPECT_EQ(op.popups,
              (std::vector<QString>{QStringLiteral("Starting external calibration"),
                                    QStringLiteral("Step 1 of 4: Leave the differential probe in OPEN"),
                                    QStringLiteral("Step 2 of 4: Connect the differential probe to the LOAD RESISTOR"),
                                    QStringLiteral("Step 3 of 4: Leave the single-ended probe in OPEN"),
                                    QStringLiteral("Step 4 of 4: Connect the single-ended probe to the LOAD RESISTOR")}));
    EXPECT_EQ(getExtCal(b.p.ui), 1);
    const std::string l = log();
    EXPECT_EQ(l.substr(l.rfind("> ")), "> External calibration... DONE!\n");
    EXPECT_TRUE(b.menuItem("External Calibration")->isChecked());

    // The recalibration the menu item asked for installs the kept values: the load reads 100.
    b.put(sim::Fixture::Load100Differential);
    b.tick();
    EXPECT_NEAR(b.widget<QAbstractSpinBox>("PANEL_IMPED")->text().toDouble(), 100.0, 1.0);
}

TEST_F(EndToEnd, AStoredWaveformIsRecalledBesideTheLiveOneAndCleared)
{
    auto* graph = b.widget<QtGraphView>("PANEL_WAVEFORM");
    // The recalled trace is drawn in magenta.
    auto recalledShown = [graph] {
        for (int i = 0; i < graph->plottableCount(); ++i)
            if (graph->plottable(i)->visible() && graph->plottable(i)->pen().color() == QColor(233, 113, 233)) return true;
        return false;
    };
    EXPECT_FALSE(recalledShown());
    op.files = {abs("waveforms/coupon.kelvaro")};
    menu("Store Waveform");
    ASSERT_TRUE(fs::exists(b.p.workDir / "waveforms/coupon.kelvaro"));

    op.files = {abs("waveforms/coupon.kelvaro")};
    menu("Recall Waveform");
    EXPECT_TRUE(recalledShown());
    EXPECT_TRUE(b.menuItem("Clear Waveform")->isEnabled());
    EXPECT_FALSE(b.menuItem("Store Waveform")->isEnabled());
    EXPECT_FALSE(b.widget("PANEL_DIEL")->isEnabled());

    menu("Clear Waveform");
    EXPECT_FALSE(recalledShown());
    EXPECT_FALSE(b.menuItem("Clear Waveform")->isEnabled());
    EXPECT_TRUE(b.menuItem("Store Waveform")->isEnabled());
    EXPECT_TRUE(b.widget("PANEL_DIEL")->isEnabled());
    EXPECT_TRUE(op.popups.empty());
}

TEST_F(EndToEnd, SettingsAreSavedToANamedFileAndLoadedBack)
{
    type("PANEL_DIEL", QStringLiteral("3.1"));
    EXPECT_EQ(getDiel(b.p.ui), 3.1);
    op.files = {abs("settings/bench.ini")};
    menu("Save Settings");
    const std::string saved = readFile(b.p.workDir / "settings/bench.ini");
    EXPECT_NE(saved.find("3.1"), std::string::npos) << saved;

    type("PANEL_DIEL", QStringLiteral("2.5"));
    EXPECT_EQ(getDiel(b.p.ui), 2.5);
    op.files = {abs("settings/bench.ini")};
    menu("Load Settings");
    EXPECT_EQ(getDiel(b.p.ui), 3.1);
    EXPECT_EQ(b.widget<QAbstractSpinBox>("PANEL_DIEL")->text().toDouble(), 3.1);
}

TEST_F(EndToEnd, ExitClosesTheRunningSessionWithItsReportAndWritesUserIni)
{
    click("PANEL_QUICKSESSION");
    const std::string dir = b.p.state.session.sessionDir;
    type("PANEL_SERIAL", QStringLiteral("SN-9"));   // its Return presses LOG
    b.tick();
    ASSERT_FALSE(fs::exists(b.p.workDir / "user.ini"));
    menu("Exit Program");
    EXPECT_EQ(b.p.ui.quitRequested(), 0);
    EXPECT_TRUE(fs::exists(b.p.workDir / dir / "_report.docx"));
    EXPECT_EQ(lines(readFile(b.p.workDir / "user.ini")).size(), 19u);
}

// Splits a log line at its commas (the fields of these lines hold none).
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out;
    std::string::size_type from = 0;
    for (;;) {
        const auto comma = line.find(',', from);
        out.push_back(line.substr(from, comma - from));
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

// Waits for a file to appear at path, at most limitMs, or until the process behind pidfd ends.
bool waitForFile(const fs::path& path, int pidfd, int limitMs)
{
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    ::inotify_add_watch(watch, path.parent_path().c_str(), IN_CREATE | IN_MOVED_TO);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    bool there = false;
    while (!(there = fs::exists(path))) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fds[2] = {{watch, POLLIN, 0}, {pidfd, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        if (fds[1].revents) break;   // the program ended
        char events[4096];
        if (fds[0].revents) [[maybe_unused]] const ssize_t n = ::read(watch, events, sizeof events);
    }
    ::close(watch);
    return there || fs::exists(path);
}

// The README's remote-control example, run against kelvaro --simulate --control, gives the
// log and report that the same steps through the window give: same lines, serials, verdicts,
// limits and files, readings within the bench's noise.
TEST_F(EndToEnd, TheRemoteExampleGivesWhatTheSameStepsThroughTheWindowGive)
{
    // By hand: automatic acquisition off, limits, a quick session of three acquired readings.
    b.widget<QAbstractButton>("PANEL_ACQUIREMODE")->click();
    ASSERT_EQ(getAutoAcq(b.p.ui), 0);
    type("PANEL_LIMITMIN", QStringLiteral("95"));
    type("PANEL_LIMITMAX", QStringLiteral("105"));
    click("PANEL_QUICKSESSION");
    const std::string dir = b.p.state.session.sessionDir;
    for (const char* serial : {"SN-1001", "SN-1002", "SN-1003"}) {
        // Return in the serial presses LOG, which asks for an acquisition and logs it; requests
        // left by the settings typed before count down one a tick first.
        type("PANEL_SERIAL", QString::fromUtf8(serial));
        auto* log = b.widget<QPushButton>("PANEL_LOGDATA");
        for (int n = 0; n < 5 && !log->isEnabled(); ++n) b.tick();
    }
    click("PANEL_ENDSESSION");
    const Closed byHand = closedSession(dir, "");
    ASSERT_EQ(byHand.log.size(), 4u);

    // By script, in a directory of its own with the socket in a private folder.
    const fs::path work = b.p.workDir / "remote";
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all);
    const fs::path socket = work / "run" / "kelvaro.sock";
    test::Kelvaro k({"--simulate", "--control", socket.string()}, work.string());
    ASSERT_TRUE(k.running());
    ASSERT_TRUE(waitForFile(socket, k.pidfd(), 60000)) << readFile(work / "stderr.txt");
    const std::string command = std::string("KELVARO_CTL=") + KELVARO_CTL_BINARY + " bash " + KELVARO_SOURCE_DIR +
                                "/docs/examples/remote-session.sh " + socket.string() + " > " + (work / "transcript.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0) << readFile(work / "transcript.txt");
    // kelvaro-ctl's status tells a script an error answer (1) from a program it cannot reach (2).
    const std::string ctl = std::string(KELVARO_CTL_BINARY) + " --socket " + socket.string() + " ";
    const std::string refused = ctl + "BOGUS > " + (work / "refused.txt").string() + " 2>&1";
    EXPECT_EQ(WEXITSTATUS(std::system(refused.c_str())), 1);
    EXPECT_EQ(readFile(work / "refused.txt"), "ERR -113 Undefined header\n");
    k.signal(SIGTERM);
    const std::optional<int> status = k.wait(60000);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "still running or killed";
    EXPECT_EQ(WEXITSTATUS(*status), 0) << readFile(work / "stderr.txt");
    EXPECT_FALSE(fs::exists(socket));   // removed at the end
    EXPECT_EQ(WEXITSTATUS(std::system((ctl + "'*IDN?' 2> /dev/null").c_str())), 2);

    // The transcript: identity, the settings, then per board its serial, LOG and READ?.
    const std::vector<std::string> said = lines(readFile(work / "transcript.txt"));
    ASSERT_EQ(said.size(), 1u + 3u + 3u * 3u + 1u) << readFile(work / "transcript.txt");
    EXPECT_EQ(said[0], "RIR,Ezidozev Q4,simulated,Kelvaro v2.7.1");
    for (int i : {1, 2, 3}) EXPECT_EQ(said[static_cast<size_t>(i)], "OK");
    const fs::path report = said.back();
    ASSERT_TRUE(report.is_absolute()) << said.back();
    const Closed byScript = closedSession(fs::relative(report.parent_path(), b.p.workDir).string(), "");

    ASSERT_EQ(byScript.log.size(), byHand.log.size());
    EXPECT_EQ(byScript.log[0], byHand.log[0]);
    for (size_t i = 1; i < byHand.log.size(); ++i) {
        const std::vector<std::string> hand = fields(byHand.log[i]), script = fields(byScript.log[i]);
        ASSERT_EQ(script.size(), 11u) << byScript.log[i];
        for (size_t f : {0u, 2u, 4u, 7u, 8u, 9u}) EXPECT_EQ(script[f], hand[f]) << "field " << f << " of " << i;
        for (size_t f : {3u, 5u, 6u}) EXPECT_NEAR(std::stod(script[f]), std::stod(hand[f]), 1.0) << f << " of " << i;
        // The picture of reading n of its session: the same name but for the time stamp.
        EXPECT_EQ(script[10].substr(script[10].size() - 6), hand[10].substr(hand[10].size() - 6));
        // Its line is what LOG answered, and READ? right after shows the reading logged.
        const size_t at = 3 * i + 2;     // LOG's answer
        EXPECT_EQ(said[at - 1], "OK");   // SESS:SERIAL
        EXPECT_EQ(said[at], byScript.log[i]);
        EXPECT_NE(said[at + 1].find("\"verdict\":" + script[2]), std::string::npos) << said[at + 1];
        EXPECT_NE(said[at + 1].find("\"average\":" + script[3] + ","), std::string::npos) << said[at + 1];
    }
    EXPECT_EQ(byScript.pictures, byHand.pictures);
    EXPECT_EQ(byScript.csvs, byHand.csvs);
    EXPECT_EQ(byScript.reportPictures, 3);
    EXPECT_EQ(byScript.reportPictures, byHand.reportPictures);
    EXPECT_EQ(byScript.pageBreaks, byHand.pageBreaks);
}

}  // namespace
}  // namespace kelvaro

#include "qt_end_to_end_test.moc"
