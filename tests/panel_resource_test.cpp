/*
 * Pins the tables that describe the panels and the menu bar: ids, constant names, start values,
 * flags, callbacks and rectangles. Rules that hold for a whole table are checked by walking
 * panelDefs and menuBarDef, while single entries are looked up by id through the find functions.
 * The tests only read the tables, so they share no changing state and can run in any order. A
 * control or menu item added to a table changes the expected counts, and one put before the end
 * also shifts the ids after it.
 */
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "ui/panel_resource.h"

namespace kelvaro {
namespace {

// An unknown id fails the test but still returns something readable: a value-initialised static
// that outlives the call. Callers can then use the reference without a null check.
const ControlDef& control(int panel, int id)
{
    const ControlDef* c = findControlDef(panel, id);
    // EXPECT and not ASSERT, since a fatal gtest assertion returns without a value and so compiles
    // only in a void function.
    EXPECT_NE(c, nullptr) << "panel " << panel << " control " << id;
    static const ControlDef missing{};
    return c ? *c : missing;
}

// Gathers the ids of the main panel's controls that pick accepts. Being a set, the result compares
// equal whatever the table order. A lambda passed as pick must capture nothing, or it will not
// convert to the function pointer.
std::set<int> mainPanelIds(bool (*pick)(const ControlDef&))
{
    std::set<int> ids;
    for (const ControlDef& c : findPanelDef(PANEL)->controls)
        if (pick(c))
            ids.insert(c.id);
    return ids;
}

TEST(PanelResource, ConstantsNameTheirIds)
{
    // The constants are compared with literal numbers, so the constants and the tables cannot
    // shift together unnoticed.
    const std::pair<int, int> constants[] = {
        {SESSION_SPACE16, 102}, {SESSION_COUPON9, 55}, {SESSION_COUPON1, 7},
        {MENUBAR_CAL_RECALIBRATE, 34}, {PANEL_LED, 65}, {SESSION_SPLITTER_2, 124},
        {PANEL_NEXTBOARD, 66}, {SESSION_SAVE, 125}, {MENUBAR_PLOT_ZOOMLIMITS, 45},
        {PANEL_VIEWREPORTPDF, 67}, {PANEL_VERDICTNAME, 68}, {PANEL_SERIALS, 69}, {PANEL_VERDICTREASON, 70}, {PANEL_OPERATOR, 71}, {MENUBAR_SESSION_REPORTPDF, 46}, {MENUBAR_PLOT_STATISTICS, 47},
        {PANEL_TRACESTATUS, 72}, {MENUBAR_CAL_SEPARATOR_TRACE, 48}, {MENUBAR_CAL_VERIFY, 49}, {MENUBAR_CAL_PROBECHANGED, 50},
        {PANEL_HANDSFREE, 73}, {MENUBAR_SESSION_HANDSFREE, 51},
    };
    for (const auto& [constant, id] : constants)
        EXPECT_EQ(constant, id);

    // Each panel numbers its controls 2, 3, ... in table order, and the menu bar its items.
    for (const PanelDef& panel : panelDefs()) {
        // The count starts again for each panel, so ids are unique only within one: 2 is both
        // PANEL_SNAP and SESSION_ID. That is why a control is looked up by panel and id together.
        int expected = 2;
        for (const ControlDef& c : panel.controls)
            EXPECT_EQ(c.id, expected++) << c.constant;
    }
    // With ids from 2, 72 controls end at 73, which is PANEL_HANDSFREE, and 124 end at 125, which
    // is SESSION_SAVE. The lookup of 74 further down is therefore one past the end and must give
    // null.
    EXPECT_EQ(findPanelDef(PANEL)->controls.size(), 72u);
    EXPECT_EQ(findPanelDef(SESSION)->controls.size(), 124u);
    int expected = 2;
    for (const MenuItemDef& m : menuBarDef())
        EXPECT_EQ(m.id, expected++) << m.constant;

    struct Named {
        int panel;
        const char* constant;
        int id;
    };
    const Named named[] = {
        {PANEL, "PANEL_SNAP", 2},           {PANEL, "PANEL_WAVEFORM", 24},
        {PANEL, "PANEL_SPLITTER_3", 50},    {PANEL, "PANEL_LED", 65},
        {SESSION, "SESSION_ID", 2},         {SESSION, "SESSION_COUPON1", 7},
        {SESSION, "SESSION_SPEC7", 44},     {SESSION, "SESSION_COUPON9", 55},
        {SESSION, "SESSION_TOLERANCE12", 75}, {SESSION, "SESSION_SPACE16", 102},
        {SESSION, "SESSION_START", 103},    {SESSION, "SESSION_SPLITTER_2", 124},
    };
    for (const Named& n : named)
        EXPECT_STREQ(control(n.panel, n.id).constant, n.constant);
    EXPECT_STREQ(findMenuItemDef(MENUBAR_CHANNEL_CH2)->constant, "MENUBAR_CHANNEL_CH2");
    EXPECT_EQ(findControlDef(PANEL, 74), nullptr);
    EXPECT_EQ(findPanelDef(3), nullptr);
}

TEST(PanelResource, InitialValuesAndRanges)
{
    struct Case {
        int id;
        double value, minimum, maximum, increment;
    };
    // PANEL_ACQUIREMODE has no real range, so its bounds are minus and plus kUnlimited. The other
    // start values lie within their bounds, and PANEL_AVERAGING begins right at its minimum.
    const Case cases[] = {
        {PANEL_ACQUIREMODE, 1, -kUnlimited, kUnlimited, 1},
        {PANEL_XSTART, 90, 0, 180, 1},
        {PANEL_XEND, 120, 0, 180, 1},
        {PANEL_COUPONSTART, 100, 0, 180, 1},
        {PANEL_COUPONEND, 112, 0, 180, 1},
        {PANEL_LIMITMIN, 90, 0, 250, 1},
        {PANEL_LIMITMAX, 110, 0, 250, 1},
        {PANEL_AVERAGING, 1, 1, 32, 1},
        {PANEL_FILTERWIDTH, 200, 1, 1000, 1},
        {PANEL_DIEL, 2.23, 1, 20, 0.01},
    };
    for (const Case& c : cases) {
        const ControlDef& d = control(PANEL, c.id);
        EXPECT_DOUBLE_EQ(d.value, c.value) << d.constant;
        EXPECT_DOUBLE_EQ(d.minimum, c.minimum) << d.constant;
        EXPECT_DOUBLE_EQ(d.maximum, c.maximum) << d.constant;
        EXPECT_DOUBLE_EQ(d.increment, c.increment) << d.constant;
    }
}

TEST(PanelResource, HiddenAndDimmedAtLoad)
{
    // The whole set is compared, so a control that becomes hidden fails the test just as one that
    // stops being hidden does.
    const std::set<int> hidden{
        PANEL_VIEWREPORT, PANEL_SERIAL, PANEL_ENDSESSION,   PANEL_COUPONS, PANEL_CUSTOMERLABEL,
        PANEL_CUSTOMER,   PANEL_PARTREVLABEL, PANEL_BOARD,  PANEL_BOARDLABEL, PANEL_PARTREV,
        PANEL_SPACE,      PANEL_TRACE,  PANEL_OVERLAY,      PANEL_DEBUG,    PANEL_NEXTBOARD,
        PANEL_VIEWREPORTPDF, PANEL_VERDICTNAME, PANEL_SERIALS, PANEL_HANDSFREE,
    };
    EXPECT_EQ(mainPanelIds([](const ControlDef& c) { return c.hidden; }), hidden);
    EXPECT_EQ(mainPanelIds([](const ControlDef& c) { return c.dimmed; }),
              (std::set<int>{PANEL_FILTERWIDTH, PANEL_LOGDATA}));
}

TEST(PanelResource, ControlArrays)
{
    EXPECT_EQ(mainPanelIds([](const ControlDef& c) { return c.inBottom; }).size(), 28u);
    EXPECT_EQ(mainPanelIds([](const ControlDef& c) { return c.inRight; }).size(), 43u);
    // Six controls belong to both arrays, so 28 + 43 - 6 = 65 of the 72 are in at least one and 7
    // are in neither.
    EXPECT_EQ(mainPanelIds([](const ControlDef& c) { return c.inBottom && c.inRight; }),
              (std::set<int>{PANEL_ACQUIREMODE, PANEL_ACQUIRE, PANEL_SPLITTER_7, PANEL_OVERLAY, PANEL_LED,
                             PANEL_OPERATOR}));
}

TEST(PanelResource, MenuBar)
{
    std::set<int> checked, dimmed;
    for (const MenuItemDef& m : menuBarDef()) {
        if (m.checked)
            checked.insert(m.id);
        if (m.dimmed)
            dimmed.insert(m.id);
        // Comparing two booleans checks both directions: an Item must have a callback, and a menu
        // heading or separator must not.
        EXPECT_EQ(m.callback != CallbackId::None, m.kind == MenuItemKind::Item) << m.constant;
        // The menu field holds the id of the owning menu. Zero can mean "none" because item ids
        // start at 2.
        EXPECT_EQ(m.menu == 0, m.kind == MenuItemKind::Menu) << m.constant;
    }
    EXPECT_EQ(checked, (std::set<int>{MENUBAR_PLOT_DARK, MENUBAR_CHANNEL_DIFF, MENUBAR_CAL_INTCAL}));
    EXPECT_EQ(dimmed, (std::set<int>{MENUBAR_FILE_CLEAR, MENUBAR_SESSION_REPORTPDF, MENUBAR_PLOT_STATISTICS}));

    // The text need not follow the constant: MENUBAR_PLOT is shown as "Display".
    const std::pair<int, const char*> texts[] = {
        {MENUBAR_FILE_EXIT, "Exit Program"},
        {MENUBAR_CHANNEL_CH2, "Single-ended CH2+"},
        {MENUBAR_CAL_RECALIBRATE, "Recalibrate"},
        {MENUBAR_PLOT, "Display"},
        {MENUBAR_CAL_SEPARATOR_6, ""},
        {MENUBAR_PLOT_STATISTICS, "Statistics"},
    };
    for (const auto& [id, text] : texts)
        EXPECT_STREQ(findMenuItemDef(id)->text, text);
    EXPECT_EQ(findMenuItemDef(MENUBAR_CAL_EXTCAL)->menu, MENUBAR_CAL);
    EXPECT_EQ(findMenuItemDef(MENUBAR_PLOT_STATISTICS)->menu, MENUBAR_PLOT);
}

TEST(PanelResource, CallbacksBound)
{
    // Sets count a callback once however many entries share it, so the totals below are of
    // distinct handlers. None is left out, as it would add one to each.
    std::set<CallbackId> controlCallbacks, menuCallbacks;
    for (const PanelDef& panel : panelDefs())
        for (const ControlDef& c : panel.controls)
            if (c.callback != CallbackId::None)
                controlCallbacks.insert(c.callback);
    for (const MenuItemDef& m : menuBarDef())
        if (m.callback != CallbackId::None)
            menuCallbacks.insert(m.callback);
    EXPECT_EQ(controlCallbacks.size(), 22u);
    EXPECT_EQ(menuCallbacks.size(), 34u);
    EXPECT_STREQ(callbackName(findPanelDef(PANEL)->callback), "onPanel");
    EXPECT_EQ(findPanelDef(SESSION)->callback, CallbackId::None);
    EXPECT_STREQ(callbackName(control(PANEL, PANEL_ACQUIRE).callback), "onAcquire");
    EXPECT_STREQ(callbackName(findMenuItemDef(MENUBAR_CAL_RECALIBRATE)->callback), "onRecalibrate");
    EXPECT_STREQ(callbackName(CallbackId::None), "");
}

TEST(PanelResource, ControlsLieInsideTheirPanel)
{
    for (const PanelDef& panel : panelDefs())
        for (const ControlDef& c : panel.controls) {
            const Rect& r = c.rect;
            // Edges may touch: a control whose left plus width equals the panel's width still lies
            // inside.
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.left + r.width <= panel.width &&
                        r.top + r.height <= panel.height)
                << c.constant;
        }

    // The bottom strip's visible controls (its background box aside) do not overlap.
    std::vector<const ControlDef*> strip;
    for (const ControlDef& c : findPanelDef(PANEL)->controls)
        if (c.inBottom && !c.hidden && c.kind != ControlKind::Decoration)
            strip.push_back(&c);
    // Each pair is tested once, with j starting after i so that no control is compared with
    // itself, which would count as an overlap.
    for (std::size_t i = 0; i < strip.size(); ++i)
        for (std::size_t j = i + 1; j < strip.size(); ++j) {
            const Rect& a = strip[i]->rect;
            const Rect& b = strip[j]->rect;
            // Two rectangles are apart if one ends where the other begins, or earlier, on either
            // axis. A control at left 10 with width 20 ends at 30 and may have a neighbour
            // starting at 30.
            const bool apart = a.left + a.width <= b.left || b.left + b.width <= a.left ||
                               a.top + a.height <= b.top || b.top + b.height <= a.top;
            EXPECT_TRUE(apart) << strip[i]->constant << " / " << strip[j]->constant;
        }
}

}  // namespace
}  // namespace kelvaro
