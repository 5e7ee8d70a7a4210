// LOG logs a reading acquired under the settings in force and, by default, begun after the
// click: the picture, the log line, the CSV and the report page of a reading always agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program/accessors.h"
#include "program/callbacks.h"
#include "program/log_request.h"
#include "program/preferences.h"
#include "program/session.h"
#include "program/startup.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

namespace fs = std::filesystem;
using test::lines;
using test::readFile;

struct LogRequestTest : test::TickingBench {
    SessionState& s = p.state.session;
    std::vector<std::string> captions;   // the caption each picture was taken with

    void SetUp() override
    {
        ASSERT_EQ(b.result, 1);
        registerCallbacks(p);
        startAcqTimer(p, AsyncTimer::Mode::Manual);
        tick();
        b.desktop.onPicture = [this] { captions.push_back(p.ui.getText(PANEL, PANEL_OVERLAY)); };
    }
    void TearDown() override { p.timer.stop(); }

    bool waiting() const { return s.logWait.pending; }
    // One tick of the timer, then the GUI thread's event loop looks at the waiting LOG.
    void tickAndServe()
    {
        tick();
        serveLogRequest(p);
    }
    void startDefined()
    {
        p.ui.commit(PANEL, PANEL_ADVANCEDSESSION);
        p.ui.setText(SESSION, SESSION_ID, "LOT-42");
        p.ui.setText(SESSION, SESSION_BOARD, "BRD-7");
        const struct {
            const char* label;
            double spec;
            int diff;
        } rows[] = {{"SE50", 50, 0}, {"DIFF100", 100, 1}};
        for (int n = 0; n < 2; ++n) {
            const int first = SESSION_COUPON1 + 6 * n;
            p.ui.setText(SESSION, first, rows[n].label);
            p.ui.setDouble(SESSION, first + 1, rows[n].spec);
            p.ui.setDouble(SESSION, first + 2, 10);
            p.ui.setInt(SESSION, first + 3, rows[n].diff);
        }
        p.ui.commit(SESSION, SESSION_START);
        ASSERT_EQ(s.active, SessionKind::Defined);
    }
    void pick(int item)
    {
        p.ui.setListIndex(PANEL, PANEL_COUPONS, item);
        p.ui.commit(PANEL, PANEL_COUPONS);
    }
};

// Coupons of both kinds, each logged the moment it is picked: LOG waits for a reading of the
// coupon picked (LOG dimmed, the wait cursor up), then logs it. Before, the previous coupon's
// trace was logged against the new coupon's limits. Every reading's caption, log line and
// report page then tell the same coupon.
TEST_F(LogRequestTest, ACouponLoggedAtOnceAfterItsPickIsLoggedWithItsOwnReading)
{
    startDefined();
    tickAndServe();
    const struct {
        int item;
        const char* label;
        const char* mode;
        const char* limits;   // as the caption and the line give them
        const char* isDiff;
    } picks[] = {
        {1, "DIFF100", "DIFF", "90.000 - 110.000", ",90.000,110.000,1,"},
        {0, "SE50", "S/E", "45.000 - 55.000", ",45.000,55.000,0,"},
        {1, "DIFF100", "DIFF", "90.000 - 110.000", ",90.000,110.000,1,"},
    };
    for (const auto& k : picks) {
        // The probe on the coupon picked: the other probe's channel reads open air, NO CONTACT.
        b.instrument.setFixture(k.item == 1 ? sim::Fixture::CouponDifferential : sim::Fixture::CouponSingleEnded);
        pick(k.item);
        p.ui.commit(PANEL, PANEL_LOGDATA);
        EXPECT_TRUE(waiting()) << k.label;
        EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_LOGDATA));
        EXPECT_TRUE(p.ui.busyCursor(PANEL));
        EXPECT_EQ(lines(readFile(p.workDir / s.logPath)).size(), static_cast<size_t>(s.readingCount + 1));
        serveLogRequest(p);   // nothing acquired for this coupon yet
        EXPECT_TRUE(waiting());
        tickAndServe();
        EXPECT_FALSE(waiting()) << k.label;
        EXPECT_FALSE(p.ui.isDimmed(PANEL, PANEL_LOGDATA));
        EXPECT_FALSE(p.ui.busyCursor(PANEL));
    }
    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 4u);
    ASSERT_EQ(captions.size(), 3u);
    closeSession(p);
    const std::string report = test::unzip(p.workDir / s.reportPath)["word/document.xml"];
    size_t at = 0;
    for (size_t i = 0; i < 3; ++i) {
        const auto& k = picks[i];
        const std::string& line = log[i + 1];
        EXPECT_NE(line.find(std::string("\"") + k.label + "\""), std::string::npos) << line;
        EXPECT_NE(line.find(k.isDiff), std::string::npos) << line;
        EXPECT_EQ(captions[i].find(k.label), 0u) << captions[i];
        EXPECT_NE(captions[i].find(std::string("Ohm ") + k.mode + ")"), std::string::npos) << captions[i];
        EXPECT_NE(captions[i].find(std::string("Spec: ") + k.limits), std::string::npos) << captions[i];
        // The report's pages in order, each with its coupon and kind.
        at = report.find(k.label, at);
        ASSERT_NE(at, std::string::npos) << k.label;
        const size_t kind = report.find(k.item == 1 ? "(Differential)" : "(Single-ended)", at);
        EXPECT_LT(kind, report.find("Timestamp:", at)) << k.label;
    }
}

struct Freshness {
    const char* name;
    bool fresh;        // the preference
    int autoAcquire;
    bool waits;        // LOG waits for an acquisition begun after the click
};

// The reading on display is of the settings in force. With the preference on (the default)
// LOG still takes one begun after the click, asking for it when automatic acquisition is off;
// off, it logs the reading on display at once, as the button always did.
TEST_F(LogRequestTest, LogTakesAnAcquisitionBegunAfterTheClickUnlessThePreferenceIsOff)
{
    const Freshness cases[] = {
        {"fresh, auto", true, 1, true},
        {"fresh, on demand", true, 0, true},
        {"on display, auto", false, 1, false},
        {"on display, on demand", false, 0, false},
    };
    ASSERT_TRUE(p.state.prefs.logFreshAcquisition);   // the default
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    for (const Freshness& c : cases) {
        p.state.prefs.logFreshAcquisition = c.fresh;
        autoAcquire(c.autoAcquire);
        tickAndServe();
        p.state.timer.asyncAcqCount = 0;
        const int before = s.readingCount;
        const long acquired = p.state.timer.acquisitionsDone.load();
        p.ui.commit(PANEL, PANEL_LOGDATA);
        EXPECT_EQ(waiting(), c.waits) << c.name;
        if (c.waits) {
            EXPECT_EQ(p.state.timer.asyncAcqCount.load(), c.autoAcquire ? 0 : 1) << c.name;
            tickAndServe();
        }
        EXPECT_EQ(s.readingCount, before + 1) << c.name;
        EXPECT_EQ(p.state.timer.acquisitionsDone.load(), acquired + (c.waits ? 1 : 0)) << c.name;
    }
}

// A setting changed while LOG waits, after an acquisition has completed but before the event
// loop logged it: that acquisition no longer counts, and the next one is logged. A session
// that ends while LOG waits logs nothing, and its wait ends.
TEST_F(LogRequestTest, AChangeWhileLogWaitsTakesTheNextAcquisitionAndAnEndedSessionDropsTheWait)
{
    p.ui.commit(PANEL, PANEL_QUICKSESSION);
    tickAndServe();
    p.ui.commit(PANEL, PANEL_LOGDATA);
    tick();
    p.ui.setDouble(PANEL, PANEL_LIMITMIN, 80.0);
    p.ui.commit(PANEL, PANEL_LIMITMIN);
    serveLogRequest(p);
    EXPECT_TRUE(waiting());
    tickAndServe();
    EXPECT_FALSE(waiting());
    const std::vector<std::string> log = lines(readFile(p.workDir / s.logPath));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find(",80.000,"), std::string::npos) << log[1];

    p.ui.commit(PANEL, PANEL_LOGDATA);
    EXPECT_TRUE(waiting());
    p.ui.commit(PANEL, PANEL_ENDSESSION);
    tickAndServe();
    EXPECT_FALSE(waiting());
    EXPECT_FALSE(p.ui.busyCursor(PANEL));
    EXPECT_TRUE(p.ui.isDimmed(PANEL, PANEL_LOGDATA));   // no session: LOG stays dimmed
    EXPECT_EQ(s.readingCount, 1);
}

struct PreferencesCase {
    const char* name;
    const char* text;      // nullptr: no file
    int result;
    bool fresh;
    const char* message;   // the message log after it
};

TEST(Preferences, TheFileIsReadOrRefusedWithItsLineNamed)
{
    const PreferencesCase cases[] = {
        {"no file", nullptr, 1, true, ""},
        {"off", "# bench 3\nlog_fresh_acquisition = off\n", 1, false, ""},
        {"on, CR LF, spaces", "\r\n  log_fresh_acquisition=ON  \r\n", 1, true, ""},
        {"a newer program's key: passed over and named", "future_key = 7\nlog_fresh_acquisition = no\n", 1, false,
         "> kelvaro.ini: unknown key passed over (kept in the file): line 1 \"future_key\".\n"},
        {"bad value", "\nlog_fresh_acquisition = sometimes\n", -1, true,
         "> ERROR #2271: kelvaro.ini not used, line 2: log_fresh_acquisition must be on or off.\n"},
        {"not key = value", "log_fresh_acquisition off\n", -1, true,
         "> ERROR #2271: kelvaro.ini not used, line 1: not \"key = value\".\n"},
    };
    for (const PreferencesCase& c : cases) {
        test::ProgramBench b;
        test::loadPanels(b.p);
        b.p.ui.setText(PANEL, PANEL_MESSAGE, "");
        fs::remove(b.p.workDir / "kelvaro.ini");
        if (c.text) std::ofstream(b.p.workDir / "kelvaro.ini", std::ios::binary) << c.text;
        EXPECT_EQ(loadPreferences(b.p), c.result) << c.name;
        EXPECT_EQ(b.p.state.prefs.logFreshAcquisition, c.fresh) << c.name;
        EXPECT_EQ(b.log(), c.message) << c.name;
    }
}

}  // namespace
}  // namespace kelvaro
