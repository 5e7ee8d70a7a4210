// The settings the program writes at exit always load back: a seeded walk through the actions
// an operator can take, each followed by the save that exit makes and a fresh start that reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "program/callbacks.h"
#include "program/settings_file.h"
#include "program/waveform_file.h"
#include "sim_bench.h"

namespace kelvaro {
namespace {

// One step of the walk. Its name goes into the failure message, and its values are drawn from the
// shared generator, so the seed alone fixes the whole walk.
struct Action {
    const char* name;
    std::function<void(test::ProgramBench&, std::mt19937&)> run;
};

// The operator types a value into a field and leaves it: the field holds it within its range.
// A dimmed field takes nothing.
void enter(Program& p, int field, double value)
{
    if (p.ui.isDimmed(PANEL, field)) return;
    p.ui.setDouble(PANEL, field, value);
    p.ui.commit(PANEL, field);
}

double pick(std::mt19937& rng, double lo, double hi)
{
    return std::uniform_real_distribution<double>(lo, hi)(rng);
}

// A menu item confirmed in its popup.
void confirmed(test::ProgramBench& b, int item)
{
    // A single answer, for the one popup the item opens.
    b.desktop.confirmAnswers = {1};
    b.p.ui.menuSelected(item);
}

std::string readSaved(Program& p)
{
    // Used for the failure message. A file that cannot be opened gives an empty string.
    std::ifstream in(p.workDir / "user.ini");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<Action> operatorActions()
{
    using B = test::ProgramBench;
    using R = std::mt19937;
    // The values are drawn from wider ranges than the controls allow, such as -200 to 250 for the
    // window, so that the walk also covers entries the fields have to correct.
    return {
        {"fixture", [](B& b, R& r) { b.instrument.setFixture(sim::kAllFixtures[r() % sim::kAllFixtures.size()]); }},
        {"set zero", [](B& b, R&) { confirmed(b, MENUBAR_CAL_SETZERO); }},
        {"reset zero", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_CAL_RESETZERO); }},
        {"find coupon end", [](B& b, R&) { confirmed(b, MENUBAR_CAL_COUPONOPEN); }},
        {"reset coupon", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_CAL_RESETCOUPON); }},
        {"window start", [](B& b, R& r) { enter(b.p, PANEL_XSTART, pick(r, -200, 250)); }},
        {"window end", [](B& b, R& r) { enter(b.p, PANEL_XEND, pick(r, -200, 250)); }},
        {"coupon start", [](B& b, R& r) { enter(b.p, PANEL_COUPONSTART, pick(r, -50, 250)); }},
        {"coupon end", [](B& b, R& r) { enter(b.p, PANEL_COUPONEND, pick(r, -50, 250)); }},
        {"lower limit", [](B& b, R& r) { enter(b.p, PANEL_LIMITMIN, pick(r, -10, 300)); }},
        {"upper limit", [](B& b, R& r) { enter(b.p, PANEL_LIMITMAX, pick(r, -10, 300)); }},
        // Limits that three decimals show as one value.
        {"limits within a digit", [](B& b, R& r) {
             // The lower limit is rounded to three decimals and the upper one lies at most 0.0004
             // away: 12.346 and 12.3463 would both be written as 12.346. The negative half of the
             // range tries an upper limit just below the lower one.
             const double low = std::round(pick(r, 0, 250) * 1000.0) / 1000.0;
             enter(b.p, PANEL_LIMITMIN, low);
             enter(b.p, PANEL_LIMITMAX, low + pick(r, -0.0004, 0.0004));
         }},
        {"dielectric", [](B& b, R& r) { enter(b.p, PANEL_DIEL, pick(r, 0, 25)); }},
        {"filter", [](B& b, R& r) {
             // The filter is an integer control, so enter(), which sets a double, does not serve
             // here.
             if (b.p.ui.isDimmed(PANEL, PANEL_FILTER)) return;
             b.p.ui.setInt(PANEL, PANEL_FILTER, static_cast<int>(r() % 2));
             b.p.ui.commit(PANEL, PANEL_FILTER);
         }},
        {"filter width", [](B& b, R& r) { enter(b.p, PANEL_FILTERWIDTH, pick(r, -5, 1200)); }},
        {"differential", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_CHANNEL_DIFF); }},
        {"CH1+", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_CHANNEL_CH1); }},
        {"CH2+", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_CHANNEL_CH2); }},
        {"light", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_PLOT_LIGHT); }},
        {"dark", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_PLOT_DARK); }},
        {"reset defaults", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_FILE_RESETSETTINGS); }},
        {"store and recall", [](B& b, R&) {
             const std::string path = (b.p.workDir / "waveforms" / "w.kelvaro").string();
             // The store takes the first answer and the recall the second, so the file just
             // written is the one read.
             b.desktop.fileAnswers = {path, path};
             b.p.ui.menuSelected(MENUBAR_FILE_STORE);
             b.p.ui.menuSelected(MENUBAR_FILE_RECALL);
         }},
        {"clear", [](B& b, R&) { b.p.ui.menuSelected(MENUBAR_FILE_CLEAR); }},
    };
}

TEST(SettingsRoundTrip, WhatExitSavesInAnyStateAnOperatorReachesLoadsBack)
{
    const std::vector<Action> actions = operatorActions();
    // The fixed seed repeats the same walk on every run. Adding or removing an action changes it,
    // as the choice is taken modulo their number.
    std::mt19937 rng(20261215);
    test::ProgramBench b;
    Program& p = b.start();
    registerCallbacks(p);
    for (int step = 0; step < 200; ++step) {
        const Action& a = actions[rng() % actions.size()];
        a.run(b, rng);
        onAsyncTimer(p);
        ASSERT_EQ(saveSettings(p, 1), 1) << "step " << step << ": " << a.name;

        // A new program for every step reads the file just saved, while b runs on and gathers the
        // effects of all steps so far.
        test::ProgramBench next;
        next.start();
        // The prefix matches the whole group of settings file errors, 2211 to 2249.
        ASSERT_EQ(next.log().find("ERROR #22"), std::string::npos)
            << "step " << step << " (" << a.name << "): " << next.log() << readSaved(p);
        // Needed besides the check above, because a missing "user.ini" is logged without an error
        // number and would pass it.
        ASSERT_NE(next.log().find("> Settings file retrieved successfully.\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelvaro
