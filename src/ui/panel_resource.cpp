// The user-interface resource as constant tables. Each control entry names its constant
// through KELVARO_ID, so an entry's id and its constant name cannot drift apart.
#include "ui/panel_resource.h"

#include <array>
#include <cstddef>

namespace kelvaro {

namespace {

#define KELVARO_ID(c) .id = (c), .constant = #c

using enum ControlKind;
using CB = CallbackId;
using LP = LabelPlacement;

// U+03A9, the Greek capital omega. Under a UTF-8 execution character set it is two bytes, CE A9,
// before the terminator, so code that measures this text in bytes sees a length of 2 for one
// visible character.
constexpr const char* kOhmSign = "\u03A9";

// ---------------------------------------------------------------------------------------
// Main panel, in creation order (= id order).

constexpr ControlDef kPanelControls[] = {
    {KELVARO_ID(PANEL_SNAP), .kind = CheckBox, .label = "Snap Cursors to Coupon",
     .rect = {12, 8, 220, 22}},
    // The right column's foot sits low in the bottom strip, leaving the column above it the
    // room a small screen takes away.
    {KELVARO_ID(PANEL_ACQUIREMODE), .kind = CheckBox, .label = "Auto Acquire", .value = 1,
     .inBottom = true, .inRight = true, .rect = {984, 620, 180, 22}},
    {KELVARO_ID(PANEL_ACQUIRE), .kind = CommandButton, .label = " ACQUIRE ", .callback = CB::onAcquire,
     .inBottom = true, .inRight = true, .rect = {984, 646, 288, 48}, .look = Look::Primary},
    {KELVARO_ID(PANEL_XSTART), .kind = Numeric, .label = " Start (in)", .value = 90,
     .callback = CB::onChangeWindow, .decimals = 3, .minimum = 0, .maximum = 180, .inBottom = true,
     .rect = {12, 600, 140, 24}, .labelAt = LP::Above},
    {KELVARO_ID(PANEL_XEND), .kind = Numeric, .label = " End (in) ", .value = 120,
     .callback = CB::onChangeWindow, .decimals = 3, .minimum = 0, .maximum = 180, .inBottom = true,
     .rect = {12, 648, 140, 24}, .labelAt = LP::Above},
    {KELVARO_ID(PANEL_COUPONSTART), .kind = Numeric, .label = " Start (in)", .value = 100,
     .callback = CB::onUpdateMask, .decimals = 3, .minimum = 0, .maximum = 180, .inBottom = true,
     .rect = {168, 600, 140, 24}, .labelAt = LP::Above},
    {KELVARO_ID(PANEL_COUPONEND), .kind = Numeric, .label = " End (in) ", .value = 112,
     .callback = CB::onUpdateMask, .decimals = 3, .minimum = 0, .maximum = 180, .inBottom = true,
     .rect = {168, 648, 140, 24}, .labelAt = LP::Above},
    // Spacing and width of the selected coupon: kept for the log, never shown.
    {KELVARO_ID(PANEL_SPACE), .kind = Numeric, .decimals = 1, .minimum = 0, .maximum = 250,
     .hidden = true, .rect = {880, 8, 40, 20}},
    {KELVARO_ID(PANEL_TRACE), .kind = Numeric, .decimals = 1, .minimum = 0, .maximum = 250,
     .hidden = true, .rect = {928, 8, 40, 20}},
    {KELVARO_ID(PANEL_LIMITMIN), .kind = Numeric, .label = " Min (Ohm)", .value = 90,
     .callback = CB::onUpdateMask, .decimals = 3, .minimum = 0, .maximum = 250, .inBottom = true,
     .rect = {324, 600, 140, 24}, .labelAt = LP::Above},
    {KELVARO_ID(PANEL_LIMITMAX), .kind = Numeric, .label = " Max (Ohm) ", .value = 110,
     .callback = CB::onUpdateMask, .decimals = 3, .minimum = 0, .maximum = 250, .inBottom = true,
     .rect = {324, 648, 140, 24}, .labelAt = LP::Above},
    {KELVARO_ID(PANEL_AVERAGING), .kind = Numeric, .label = "Waveform Averaging", .value = 1,
     .callback = CB::onGeneric, .integer = true, .minimum = 1, .maximum = 32, .inBottom = true,
     .rect = {620, 584, 64, 24}, .labelAt = LP::Left},
    // Starts at the column's edge: its text takes the whole room up to the width field.
    {KELVARO_ID(PANEL_FILTER), .kind = CheckBox, .label = "Filter Rise Time (ps)",
     .callback = CB::onToggleFilter, .inBottom = true, .rect = {476, 616, 140, 22}},
    // Dimmed while the filter is off; the filter check box beside it serves as its label.
    {KELVARO_ID(PANEL_FILTERWIDTH), .kind = Numeric, .value = 200, .callback = CB::onChangeFilterWidth,
     .integer = true, .minimum = 1, .maximum = 1000, .dimmed = true, .inBottom = true,
     .rect = {620, 614, 64, 24}},
    {KELVARO_ID(PANEL_DIEL), .kind = Numeric, .label = "Effective Dielectric (K)", .value = 2.23,
     .callback = CB::onChangeDiel, .decimals = 3, .minimum = 1, .maximum = 20, .increment = 0.01,
     .inBottom = true, .rect = {620, 644, 64, 24}, .labelAt = LP::Left},
    {KELVARO_ID(PANEL_MESSAGE), .kind = TextBox, .text = "> Initializing...", .inBottom = true,
     .rect = {700, 578, 268, 112}},
    {KELVARO_ID(PANEL_QUICKSESSION), .kind = CommandButton, .label = " QUICK LOG ",
     .callback = CB::onQuickSession, .inRight = true, .rect = {984, 292, 92, 28}},
    {KELVARO_ID(PANEL_ADVANCEDSESSION), .kind = CommandButton, .label = " FULL LOG ",
     .callback = CB::onAdvancedSession, .inRight = true, .rect = {1082, 292, 92, 28}},
    // Session-only controls below stay hidden until a session starts.
    {KELVARO_ID(PANEL_VIEWREPORT), .kind = CommandButton, .label = " REPORT ",
     .callback = CB::onViewReport, .hidden = true, .inRight = true, .rect = {1180, 292, 92, 28}},
    // No length limit: a scan longer than a serial may be arrives whole and is refused, never cut.
    {KELVARO_ID(PANEL_SERIAL), .kind = String, .label = "Serial / ID:", .hidden = true, .inRight = true,
     .rect = {984, 400, 288, 24}, .labelAt = LP::Above, .enterPresses = PANEL_LOGDATA},
    {KELVARO_ID(PANEL_ENDSESSION), .kind = CommandButton, .label = " END SESSION ",
     .callback = CB::onEndSession, .hidden = true, .inRight = true, .rect = {984, 292, 190, 28}},
    {KELVARO_ID(PANEL_COUPONS), .kind = ListBox, .label = "Coupons:", .value = -1,
     .callback = CB::onLoadCoupon, .hidden = true, .inRight = true, .rect = {984, 458, 288, 90},
     .labelAt = LP::Above},
    // The axis names are applied by the model when the graph is created.
    {KELVARO_ID(PANEL_WAVEFORM), .kind = Graph, .callback = CB::onWaveform, .rect = {8, 34, 964, 506}},
    {KELVARO_ID(PANEL_VERSION), .kind = TextMessage, .text = "Kelvaro vX.x.x / Qxx", .inRight = true,
     .rect = {984, 6, 288, 18}, .look = Look::Small},
    {KELVARO_ID(PANEL_PASSFAIL), .kind = CommandButton, .label = " FAIL ", .inRight = true,
     .rect = {984, 28, 288, 44}, .look = Look::Indicator},
    {KELVARO_ID(PANEL_LOGDATA), .kind = CommandButton, .label = " LOG ", .callback = CB::onLogData,
     .dimmed = true, .inRight = true, .rect = {984, 326, 288, 30}, .look = Look::Primary},
    {KELVARO_ID(PANEL_IMPED), .kind = Numeric, .decimals = 3, .inRight = true, .rect = {984, 78, 200, 36},
     .look = Look::BigReadout},
    {KELVARO_ID(PANEL_OHM), .kind = TextMessage, .text = kOhmSign, .inRight = true,
     .rect = {1188, 78, 40, 36}, .look = Look::Symbol},
    {KELVARO_ID(PANEL_OHM2), .kind = TextMessage, .text = "Differential", .inRight = true,
     .rect = {984, 116, 288, 16}, .look = Look::Small},
    {KELVARO_ID(PANEL_MINMAX), .kind = TextMessage, .text = "Min/Max:", .inRight = true,
     .rect = {984, 138, 70, 22}},
    {KELVARO_ID(PANEL_MIN), .kind = Numeric, .decimals = 3, .inRight = true, .rect = {1056, 136, 100, 24},
     .look = Look::Readout},
    {KELVARO_ID(PANEL_MINMAX_2), .kind = TextMessage, .text = "/", .inRight = true,
     .rect = {1158, 138, 12, 22}},
    {KELVARO_ID(PANEL_MAX), .kind = Numeric, .decimals = 3, .inRight = true, .rect = {1172, 136, 100, 24},
     .look = Look::Readout},
    {KELVARO_ID(PANEL_PANELCURSOR), .kind = Decoration, .inRight = true, .rect = {984, 164, 288, 80}},
    {KELVARO_ID(PANEL_C1), .kind = TextMessage, .text = " C1 ", .inRight = true, .rect = {990, 170, 60, 22}},
    {KELVARO_ID(PANEL_CURSOR1), .kind = String, .text = " 0.000 in  |  0.000 Ohm", .inRight = true,
     .rect = {1052, 170, 214, 22}, .look = Look::Readout},
    {KELVARO_ID(PANEL_C2), .kind = TextMessage, .text = " C2 ", .inRight = true, .rect = {990, 194, 60, 22}},
    {KELVARO_ID(PANEL_CURSOR2), .kind = String, .text = " 0.000 in  |  0.000 Ohm", .inRight = true,
     .rect = {1052, 194, 214, 22}, .look = Look::Readout},
    {KELVARO_ID(PANEL_C3), .kind = TextMessage, .text = " X2 - X1 ", .inRight = true,
     .rect = {990, 218, 60, 22}},
    {KELVARO_ID(PANEL_DISTANCE), .kind = String, .text = " 0.00 in (roundtrip)", .inRight = true,
     .rect = {1052, 218, 214, 22}, .look = Look::Readout},
    {KELVARO_ID(PANEL_SESSIONLABEL), .kind = TextMessage, .text = "Session: ", .inRight = true,
     .rect = {984, 362, 64, 18}},
    {KELVARO_ID(PANEL_SESSION), .kind = TextMessage, .text = "No active log session", .inRight = true,
     .rect = {1048, 362, 224, 18}},
    {KELVARO_ID(PANEL_CUSTOMERLABEL), .kind = TextMessage, .text = "Customer:", .hidden = true,
     .inRight = true, .rect = {984, 400, 88, 18}},
    {KELVARO_ID(PANEL_CUSTOMER), .kind = TextMessage, .text = "[none]", .hidden = true, .inRight = true,
     .rect = {1074, 400, 198, 18}},
    {KELVARO_ID(PANEL_PARTREVLABEL), .kind = TextMessage, .text = "Part / Rev:", .hidden = true,
     .inRight = true, .rect = {984, 418, 88, 18}},
    {KELVARO_ID(PANEL_SPLITTER_7), .kind = Splitter, .inBottom = true, .inRight = true,
     .rect = {984, 612, 288, 2}},
    {KELVARO_ID(PANEL_PLOTTEXT), .kind = TextMessage, .text = "Plot Window", .inBottom = true,
     .rect = {12, 556, 140, 18}, .look = Look::Caption},
    {KELVARO_ID(PANEL_SPLITTER), .kind = Splitter, .inBottom = true, .rect = {160, 556, 2, 136}},
    {KELVARO_ID(PANEL_SPLITTER_3), .kind = Splitter, .inBottom = true, .rect = {472, 556, 2, 136}},
    {KELVARO_ID(PANEL_SPLITTER_2), .kind = Splitter, .inBottom = true, .rect = {316, 556, 2, 136}},
    {KELVARO_ID(PANEL_SPLITTER_4), .kind = Splitter, .inBottom = true, .rect = {692, 556, 2, 136}},
    {KELVARO_ID(PANEL_MESSAGETEXT), .kind = TextMessage, .text = "Message Log", .inBottom = true,
     .rect = {700, 556, 200, 18}, .look = Look::Caption},
    {KELVARO_ID(PANEL_PANELBOTTOM), .kind = Decoration, .inBottom = true, .rect = {0, 548, 976, 172}},
    {KELVARO_ID(PANEL_SESSIONTEXT), .kind = TextMessage, .text = "Session Data Log", .inRight = true,
     .rect = {984, 272, 288, 18}, .look = Look::Caption},
    {KELVARO_ID(PANEL_BOARD), .kind = TextMessage, .text = "[none]", .hidden = true, .inRight = true,
     .rect = {1074, 382, 198, 18}},
    {KELVARO_ID(PANEL_ACQUIRETEXT), .kind = TextMessage, .text = "Waveform Acquisition", .inBottom = true,
     .rect = {480, 556, 200, 18}, .look = Look::Caption},
    {KELVARO_ID(PANEL_COUPONTEXT), .kind = TextMessage, .text = "Coupon Length", .inBottom = true,
     .rect = {168, 556, 140, 18}, .look = Look::Caption},
    {KELVARO_ID(PANEL_LIMITTEXT), .kind = TextMessage, .text = "Pass/Fail Limits", .inBottom = true,
     .rect = {324, 556, 140, 18}, .look = Look::Caption},
    {KELVARO_ID(PANEL_TIMESTAMP), .kind = TextMessage, .inRight = true, .rect = {984, 250, 288, 16},
     .look = Look::Small},
    // Shown only while a picture or printout is made.
    {KELVARO_ID(PANEL_OVERLAY), .kind = TextMessage, .hidden = true, .inBottom = true, .inRight = true,
     .rect = {8, 698, 1264, 18}, .look = Look::Hidden},
    {KELVARO_ID(PANEL_BOARDLABEL), .kind = TextMessage, .text = "Board:", .hidden = true, .inRight = true,
     .rect = {984, 382, 88, 18}},
    {KELVARO_ID(PANEL_PARTREV), .kind = TextMessage, .text = "[none]", .hidden = true, .inRight = true,
     .rect = {1074, 418, 198, 18}},
    {KELVARO_ID(PANEL_DEBUG), .kind = CommandButton, .label = "DEBUG", .callback = CB::onDebug,
     .hidden = true, .inRight = true, .rect = {1200, 8, 72, 20}},
    {KELVARO_ID(PANEL_LED), .kind = Led, .inBottom = true, .inRight = true, .rect = {1250, 621, 20, 20}},
    {KELVARO_ID(PANEL_NEXTBOARD), .kind = CommandButton, .label = " NEXT BOARD ", .callback = CB::onNextBoard,
     .hidden = true, .inRight = true, .rect = {1180, 292, 92, 28}},   // REPORT's place: REPORT is hidden in a session
    // Under REPORT and the session line, where the serial and board lines are in a session: shown
    // only between sessions, as REPORT.
    {KELVARO_ID(PANEL_VIEWREPORTPDF), .kind = CommandButton, .label = " REPORT PDF ",
     .callback = CB::onViewReportPdf, .hidden = true, .inRight = true, .rect = {1180, 386, 92, 28}},
    // Over the graph, reaching up to the verdict beside it; the layout gives it its height and
    // starts the graph under it.
    {KELVARO_ID(PANEL_VERDICTNAME), .kind = TextMessage, .hidden = true, .rect = {240, 2, 732, 30},
     .look = Look::Heading},
    // In the coupon list's place, which a quick session does not show.
    {KELVARO_ID(PANEL_SERIALS), .kind = ListBox, .label = "Logged:", .value = -1, .hidden = true,
     .inRight = true, .rect = {984, 458, 288, 90}, .labelAt = LP::Above},
    // Why the reading in the verdict box is judged so (where a FAIL fails, a conditional band's
    // margin, a coupon too short), up to two lines under the name line, ending beside the
    // verdict; empty for a plain PASS. The layout places it and starts the graph under it.
    {KELVARO_ID(PANEL_VERDICTREASON), .kind = TextMessage, .rect = {8, 34, 964, 28}, .look = Look::Note},
    // Under the coupon list, on the right column's foot, its label beside it so the list keeps
    // two rows on a laptop's screen: a scanner types the badge and Enter.
    {KELVARO_ID(PANEL_OPERATOR), .kind = String, .label = "Operator", .callback = CB::onOperator,
     .inBottom = true, .inRight = true, .rect = {1112, 588, 160, 22}, .labelAt = LP::Left},
    // Under the bottom strip's fields, across them: the last verification and calibration and
    // when each falls due, amber within a day, red when overdue, failed or never done.
    {KELVARO_ID(PANEL_TRACESTATUS), .kind = TextMessage, .inBottom = true, .rect = {8, 698, 964, 18},
     .look = Look::Small},
    // Left of the reason line, which the layout starts after it.
    {KELVARO_ID(PANEL_HANDSFREE), .kind = TextMessage, .text = "Hands free: waiting for contact", .hidden = true,
     .rect = {12, 34, 296, 28}, .look = Look::Caption},
};

// ---------------------------------------------------------------------------------------
// Session panel: five identity fields, sixteen coupon rows of six controls, then the buttons,
// instructions, column headers, error line and splitters.

constexpr int kCouponRows = 16;
// Splits the sixteen rows into two groups side by side, one for each entry of kGroupLeft: the last
// row gives 15 / 8 = 1, the last valid index. More than sixteen rows would need a third left edge,
// or the table below stops being a constant expression and no longer compiles.
constexpr int kRowsPerGroup = 8;
// Also the distance in ids from one row to the next. It has to agree with the number of entries
// the row loop writes and with kRowPrefixes, which holds one more for the label.
constexpr int kControlsPerRow = 6;

// A name built at compile time and kept in static storage, so `constant` can point into it.
struct Name {
    // Zero-filled, so whatever is written into it ends in a terminator as long as one byte stays
    // free. The longest name, "SESSION_TOLERANCE16", takes 19 characters and the terminator, 20 of
    // the 24 bytes.
    char text[24]{};
};

// Appends k in decimal to the prefix: ("SESSION_MODE", 12) gives "SESSION_MODE12". It writes at
// most two digits, so k must lie in 0 to 99, and a prefix may have up to 21 characters to leave
// room for two digits and the terminator.
constexpr Name makeName(const char* prefix, int k)
{
    // The member initializer clears the buffer, which is why no terminator is written at the end.
    Name n;
    // Declared outside the loop because the digits go on from where the prefix stopped.
    int i = 0;
    // Stops before the prefix's own terminator; copying it would end the name ahead of its number.
    for (; prefix[i] != '\0'; ++i)
        n.text[i] = prefix[i];
    // The tens digit is written only from 10 up, so row 1 becomes "SESSION_COUPON1" and not
    // "SESSION_COUPON01", as the enumerators are spelled.
    if (k >= 10)
        n.text[i++] = static_cast<char>('0' + k / 10);
    // The units digit is always written: 16 gives '1' then '6', and 10 gives '1' then '0'.
    n.text[i] = static_cast<char>('0' + k % 10);
    // The struct carries its array with it when returned, which a bare char array could not do.
    return n;
}

// Per row: the six constants in id order, then the coupon field's label "#k".
constexpr const char* kRowPrefixes[kControlsPerRow + 1] = {
    "SESSION_COUPON", "SESSION_SPEC", "SESSION_TOLERANCE", "SESSION_MODE",
    "SESSION_TRACE",  "SESSION_SPACE", "#",
};

// Built by a lambda called on the spot during constant evaluation. The result has static storage,
// and that is what lets kSessionControls keep pointers into it: a constexpr object may not hold
// the address of a temporary or a local.
constexpr auto kRowNames = [] {
    // Seven names to a row: indexes 0 to 5 are the constants of the row's controls, index 6 is the
    // visible label. Hence the + 1 here and the <= in the inner loop.
    std::array<std::array<Name, kControlsPerRow + 1>, kCouponRows> names{};
    // Rows are counted from 0 here and from 1 in the names, so row 0 yields "SESSION_COUPON1" and
    // "#1", and row 15 yields "SESSION_SPACE16" and "#16".
    for (int row = 0; row < kCouponRows; ++row)
        for (int c = 0; c <= kControlsPerRow; ++c)
            names[row][c] = makeName(kRowPrefixes[c], row + 1);
    // Returned by value and stored in kRowNames itself; take addresses from kRowNames, not from
    // this local.
    return names;
}();

// These entries come first in the finished session table, so their number fixes where the coupon
// rows begin. The fields stand 12 pixels apart and end at 804 + 200 = 1004, the right edge shared
// with the horizontal splitters (16 + 988). Each takes at most 63 typed characters, against 31 for
// a coupon's label.
constexpr ControlDef kSessionHead[] = {
    {KELVARO_ID(SESSION_ID), .kind = String, .label = "Session ID:", .rect = {16, 54, 180, 24},
     .labelAt = LP::Above, .maxLength = 63},
    {KELVARO_ID(SESSION_BOARD), .kind = String, .label = "Board ID:", .rect = {208, 54, 180, 24},
     .labelAt = LP::Above, .maxLength = 63},
    {KELVARO_ID(SESSION_CUSTOMER), .kind = String, .label = "Customer:", .rect = {400, 54, 180, 24},
     .labelAt = LP::Above, .maxLength = 63},
    {KELVARO_ID(SESSION_PART), .kind = String, .label = "Part:", .rect = {592, 54, 200, 24},
     .labelAt = LP::Above, .maxLength = 63},
    {KELVARO_ID(SESSION_REVISION), .kind = String, .label = "Revision:", .rect = {804, 54, 200, 24},
     .labelAt = LP::Above, .maxLength = 63},
};

// The two groups of column headers share their offsets; x0 is the group's left edge.
constexpr int kGroupLeft[2] = {16, 522};
// The headers are 18 pixels high and so end at 118, leaving 4 pixels above the first row of
// fields.
constexpr int kHeaderTop = 100;
// Top of the first row in both groups. The eighth row starts at 122 + 28 * 7 = 318 and its fields
// end at 342, which clears the splitter at 352; a later start or a larger pitch has only those 10
// pixels to use.
constexpr int kRowTop = 122;
// A field is 24 pixels high, so this leaves a gap of 4 between rows.
constexpr int kRowPitch = 28;

// Builds one column header. The name comes in as a separate argument because KELVARO_ID used in
// here would turn the parameter's own name into the string "id"; each call must therefore spell
// the enumerator and its string alike.
constexpr ControlDef header(int id, const char* constant, const char* text, int x0, int dx, int width)
{
    // dx follows the row loop's offsets, so a header starts where its field does: 522 + 34 = 556
    // for the right group's coupon label. The check box column differs: its header is centred on
    // the box instead, 326 + 36 / 2 = 334 + 20 / 2 = 344. Move a column in both places.
    return {.id = id, .constant = constant, .kind = TextMessage, .text = text,
            .rect = {x0 + dx, kHeaderTop, width, 18}, .look = Look::Caption};
}

// Copied behind the coupon rows, in this order. The order is not the one on screen: SESSION_SAVE
// comes last here, yet at x = 244 it sits between the Load and Start buttons. Likewise
// SESSION_COL6B lies over the header of SESSION_COL8, since 203 falls within that header's span of
// 166 to 238 from the right group's edge.
constexpr ControlDef kSessionTail[] = {
    {KELVARO_ID(SESSION_START), .kind = CommandButton, .label = " Start Session ",
     .callback = CB::onStartSession, .rect = {680, 420, 160, 34}, .look = Look::Primary},
    {KELVARO_ID(SESSION_LOAD), .kind = CommandButton, .label = " Load Definitions File ",
     .callback = CB::onDefineSession, .rect = {16, 420, 220, 34}},
    {KELVARO_ID(SESSION_CANCEL), .kind = CommandButton, .label = " Cancel ",
     .callback = CB::onCancelSession, .rect = {848, 420, 156, 34}},
    {KELVARO_ID(SESSION_INSTRUCTIONS), .kind = TextMessage,
     .text = "Enter session test parameters. Session ID and at least one coupon required.",
     .rect = {16, 10, 988, 20}},
    header(SESSION_COL1, "SESSION_COL1", "Coupon Label", kGroupLeft[0], 34, 126),
    header(SESSION_COL2, "SESSION_COL2", "Spec (    )", kGroupLeft[0], 166, 72),
    header(SESSION_COL3, "SESSION_COL3", "Tol. (+/- %)", kGroupLeft[0], 244, 84),
    header(SESSION_COL4, "SESSION_COL4", "Diff", kGroupLeft[0], 326, 36),
    header(SESSION_COL5, "SESSION_COL5", "Trace (mil)", kGroupLeft[0], 366, 60),
    header(SESSION_COL6, "SESSION_COL6", "Space (mil)", kGroupLeft[0], 428, 60),
    header(SESSION_COL7, "SESSION_COL7", "Coupon Label", kGroupLeft[1], 34, 126),
    header(SESSION_COL8, "SESSION_COL8", "Spec (    )", kGroupLeft[1], 166, 72),
    header(SESSION_COL9, "SESSION_COL9", "Tol. (+/- %)", kGroupLeft[1], 244, 84),
    header(SESSION_COL10, "SESSION_COL10", "Diff", kGroupLeft[1], 326, 36),
    header(SESSION_COL11, "SESSION_COL11", "Trace (mil)", kGroupLeft[1], 366, 60),
    header(SESSION_COL12, "SESSION_COL12", "Space (mil)", kGroupLeft[1], 428, 60),
    // The Ohm signs sit in the gaps left in the two impedance headers.
    {KELVARO_ID(SESSION_COL2B), .kind = TextMessage, .text = kOhmSign,
     .rect = {kGroupLeft[0] + 203, kHeaderTop, 14, 18}, .look = Look::Symbol},
    {KELVARO_ID(SESSION_COL6B), .kind = TextMessage, .text = kOhmSign,
     .rect = {kGroupLeft[1] + 203, kHeaderTop, 14, 18}, .look = Look::Symbol},
    {KELVARO_ID(SESSION_ERROR), .kind = TextMessage, .rect = {16, 362, 988, 20}, .look = Look::Error},
    {KELVARO_ID(SESSION_SPLITTER), .kind = Splitter, .rect = {16, 88, 988, 2}},
    {KELVARO_ID(SESSION_SPLITTER_3), .kind = Splitter, .rect = {512, 96, 2, 250}},
    {KELVARO_ID(SESSION_SPLITTER_2), .kind = Splitter, .rect = {16, 352, 988, 2}},
    {KELVARO_ID(SESSION_SAVE), .kind = CommandButton, .label = " Save Definitions File ",
     .callback = CB::onSaveDefinitions, .rect = {244, 420, 220, 34}},
};

// The exact length of the joined table: 5 identity fields, 16 * 6 = 96 row controls and 23 closing
// entries make 124. An entry added to the head or the tail is counted by itself.
constexpr std::size_t kSessionCount =
    std::size(kSessionHead) + kCouponRows * kControlsPerRow + std::size(kSessionTail);

// Joins the three parts into one array, since PanelDef::controls is a span and needs its entries
// side by side in memory. The coupon rows are computed rather than written out. All of it happens
// at compile time, so writing past the end or keeping a pointer to a local stops the build.
constexpr auto kSessionControls = [] {
    // Starts with default entries of id 0. Should the loops write fewer than kSessionCount
    // entries, such defaults would stay at the end, where the check on back() finds them.
    std::array<ControlDef, kSessionCount> all{};
    // One write position shared by the three loops, so the order of the loops is the order of the
    // table.
    std::size_t n = 0;
    // The head has to go in before the rows: the check below expects the first coupon field at
    // index 5.
    for (const ControlDef& c : kSessionHead)
        all[n++] = c;
    // Goes through the left group from top to bottom and then the right, so that ids rise along
    // with the table's index.
    for (int row = 0; row < kCouponRows; ++row) {
        // Rows 0 to 7 get the left edge 16 and rows 8 to 15 get 522.
        const int x0 = kGroupLeft[row / kRowsPerGroup];
        // The remainder starts the second group at the top again: row 9 is the second row on the
        // right, at 122 + 28 * 1 = 150.
        const int y = kRowTop + kRowPitch * (row % kRowsPerGroup);
        // Relies on the enumerators running without gaps, six to a row and row after row. Row 15
        // starts at SESSION_COUPON1 + 90, and its sixth control is SESSION_COUPON1 + 95, which
        // must be SESSION_SPACE16.
        const int firstId = SESSION_COUPON1 + kControlsPerRow * row;
        // Has to be a reference. A copy would be a local of this lambda, and the entries below
        // would then point into storage that ends with the loop pass, which a constexpr table may
        // not do.
        const auto& names = kRowNames[row];
        // The label "#k" goes into the 34 pixels between the group's edge and the field.
        all[n++] = {.id = firstId, .constant = names[0].text, .kind = String, .label = names[6].text,
                    .rect = {x0 + 34, y, 126, 24}, .labelAt = LP::Left, .maxLength = 31};
        // The nominal value, to two decimals, under the "Spec" header. Like the row's other
        // numerics it sets no minimum or maximum, so the kUnlimited defaults apply and the table
        // itself does not bound what is entered.
        all[n++] = {.id = firstId + 1, .constant = names[1].text, .kind = Numeric, .decimals = 2,
                    .rect = {x0 + 166, y, 72, 24}};
        // The tolerance as a percentage to either side, going by its "+/- %" header, and not an
        // amount in Ohm.
        all[n++] = {.id = firstId + 2, .constant = names[2].text, .kind = Numeric, .decimals = 2,
                    .rect = {x0 + 244, y, 72, 24}};
        // The box is 20 pixels high in a row of 24, so the 2 added to y centres it. With no value
        // given it is 0, unchecked at load.
        all[n++] = {.id = firstId + 3, .constant = names[3].text, .kind = CheckBox,
                    .rect = {x0 + 334, y + 2, 20, 20}};
        // Trace width in mil, to one decimal, the same precision as PANEL_TRACE on the main panel.
        all[n++] = {.id = firstId + 4, .constant = names[4].text, .kind = Numeric, .decimals = 1,
                    .rect = {x0 + 366, y, 56, 24}};
        // The row's last control. In the left group it ends at 16 + 428 + 56 = 500, 12 pixels
        // short of the upright splitter at 512, so there is little room to widen the columns.
        all[n++] = {.id = firstId + 5, .constant = names[5].text, .kind = Numeric, .decimals = 1,
                    .rect = {x0 + 428, y, 56, 24}};
    }
    // Starts at index 5 + 96 = 101 and fills the array to its last place.
    for (const ControlDef& c : kSessionTail)
        all[n++] = c;
    // By now n equals kSessionCount, because the array's size is computed from the same three
    // parts.
    return all;
}();

// Index 5 is the first entry after the identity fields. This fails if a field is added to or taken
// from kSessionHead, a reminder to go over what depends on that position.
static_assert(kSessionControls[5].id == SESSION_COUPON1);
// Looks at index 124 - 23 - 1 = 100, the last coupon control. Its id was computed from
// SESSION_COUPON1, so the match shows that the enumerators' coupon block is exactly 96 ids long. A
// coupon control added in only one of the two places breaks it.
static_assert(kSessionControls[kSessionCount - std::size(kSessionTail) - 1].id == SESSION_SPACE16);
// Shows that the tail was copied to the very end and that no default entry is left behind it.
static_assert(kSessionControls.back().id == SESSION_SAVE);
// Compares the number of entries with the span of ids from first to last, so a control that has an
// id but no entry, or an entry too many, stops the build. It checks the count and not the order. A
// control added after PANEL_HANDSFREE must take its place in this line.
static_assert(std::size(kPanelControls) == PANEL_HANDSFREE - PANEL_SNAP + 1);

// ---------------------------------------------------------------------------------------

constexpr PanelDef kPanels[] = {
    {KELVARO_ID(PANEL), .title = "Kelvaro", .width = 1280, .height = 720, .left = 300, .top = 12,
     .background = makeColor(204, 204, 204), .callback = CB::onPanel, .controls = kPanelControls},
    // Placed relative to its parent, over the main panel.
    {KELVARO_ID(SESSION), .title = "Session Parameters", .width = 1020, .height = 475, .left = 130,
     .top = 122, .background = makeColor(240, 240, 240), .parent = PANEL, .controls = kSessionControls,
     .enterButton = SESSION_START, .escapeButton = SESSION_CANCEL},
};

// ---------------------------------------------------------------------------------------
// Menu bar: menus, items and separators numbered together; `menu` names the owning menu.

using MK = MenuItemKind;

// Position does not tell which menu an entry is in: Display, Calibration and Session entries also
// follow the Session menu's first block, so group by `menu`, which stays 0 for the menus
// themselves. Mnemonics differ within each menu regardless of case, and no shortcut occurs twice;
// keep both so when adding an item. Of the alternatives (dark or light, the three channels,
// internal or external calibration) exactly one is checked at load.
constexpr MenuItemDef kMenuBar[] = {
    {KELVARO_ID(MENUBAR_FILE), .kind = MK::Menu, .text = "File", .mnemonic = 'F'},
    {KELVARO_ID(MENUBAR_FILE_PRINT), .text = "Print", .callback = CB::onPrint,
     .menu = MENUBAR_FILE, .mnemonic = 'P', .shortcut = "Ctrl+P"},
    {KELVARO_ID(MENUBAR_FILE_SEPARATOR), .kind = MK::Separator, .menu = MENUBAR_FILE},
    {KELVARO_ID(MENUBAR_FILE_SAVECSV), .text = "Save CSV", .callback = CB::onCSV,
     .menu = MENUBAR_FILE, .mnemonic = 'C'},
    {KELVARO_ID(MENUBAR_FILE_SAVEPNG), .text = "Save PNG", .callback = CB::onPNG,
     .menu = MENUBAR_FILE, .mnemonic = 'N', .shortcut = "Ctrl+Shift+E"},
    {KELVARO_ID(MENUBAR_FILE_SEPARATOR_2), .kind = MK::Separator, .menu = MENUBAR_FILE},
    {KELVARO_ID(MENUBAR_FILE_STORE), .text = "Store Waveform", .callback = CB::onStore,
     .menu = MENUBAR_FILE, .mnemonic = 't', .shortcut = "Ctrl+S"},
    {KELVARO_ID(MENUBAR_FILE_RECALL), .text = "Recall Waveform", .callback = CB::onRecall,
     .menu = MENUBAR_FILE, .mnemonic = 'R', .shortcut = "Ctrl+O"},
    // Dimmed until a waveform is recalled.
    {KELVARO_ID(MENUBAR_FILE_CLEAR), .text = "Clear Waveform", .callback = CB::onClear, .dimmed = true,
     .menu = MENUBAR_FILE, .mnemonic = 'l'},
    {KELVARO_ID(MENUBAR_FILE_SEPARATOR_8), .kind = MK::Separator, .menu = MENUBAR_FILE},
    {KELVARO_ID(MENUBAR_FILE_SAVESETTINGS), .text = "Save Settings", .callback = CB::onSaveSettings,
     .menu = MENUBAR_FILE, .mnemonic = 'S'},
    {KELVARO_ID(MENUBAR_FILE_LOADSETTINGS), .text = "Load Settings", .callback = CB::onLoadSettings,
     .menu = MENUBAR_FILE, .mnemonic = 'o'},
    {KELVARO_ID(MENUBAR_FILE_RESETSETTINGS), .text = "Reset Defaults", .callback = CB::onResetSettings,
     .menu = MENUBAR_FILE, .mnemonic = 'D'},
    {KELVARO_ID(MENUBAR_FILE_SEPARATOR_5), .kind = MK::Separator, .menu = MENUBAR_FILE},
    {KELVARO_ID(MENUBAR_FILE_EXIT), .text = "Exit Program", .callback = CB::onExit,
     .menu = MENUBAR_FILE, .mnemonic = 'x', .shortcut = "Ctrl+Q"},

    {KELVARO_ID(MENUBAR_PLOT), .kind = MK::Menu, .text = "Display", .mnemonic = 'D'},
    {KELVARO_ID(MENUBAR_PLOT_DARK), .text = "Dark Background", .callback = CB::onSetPlotDark,
     .checked = true, .menu = MENUBAR_PLOT, .mnemonic = 'D'},
    {KELVARO_ID(MENUBAR_PLOT_LIGHT), .text = "Light Background", .callback = CB::onSetPlotLight,
     .menu = MENUBAR_PLOT, .mnemonic = 'L'},

    {KELVARO_ID(MENUBAR_CHANNEL), .kind = MK::Menu, .text = "Channel", .mnemonic = 'C'},
    {KELVARO_ID(MENUBAR_CHANNEL_DIFF), .text = "Differential", .callback = CB::onSetChanDiff,
     .checked = true, .menu = MENUBAR_CHANNEL, .mnemonic = 'D'},
    {KELVARO_ID(MENUBAR_CHANNEL_CH1), .text = "Single-ended CH1+", .callback = CB::onSetChan1P,
     .menu = MENUBAR_CHANNEL, .mnemonic = '1'},
    {KELVARO_ID(MENUBAR_CHANNEL_CH2), .text = "Single-ended CH2+", .callback = CB::onSetChan2P,
     .menu = MENUBAR_CHANNEL, .mnemonic = '2'},

    {KELVARO_ID(MENUBAR_CAL), .kind = MK::Menu, .text = "Calibration", .mnemonic = 'a'},
    {KELVARO_ID(MENUBAR_CAL_SETZERO), .text = "Set Zero Reference", .callback = CB::onSetZero,
     .menu = MENUBAR_CAL, .mnemonic = 'S'},
    {KELVARO_ID(MENUBAR_CAL_RESETZERO), .text = "Reset Zero", .callback = CB::onResetZero,
     .menu = MENUBAR_CAL, .mnemonic = 'Z'},
    {KELVARO_ID(MENUBAR_CAL_SEPARATOR_4), .kind = MK::Separator, .menu = MENUBAR_CAL},
    {KELVARO_ID(MENUBAR_CAL_COUPONOPEN), .text = "Find Coupon End", .callback = CB::onFindCoupon,
     .menu = MENUBAR_CAL, .mnemonic = 'F'},
    {KELVARO_ID(MENUBAR_CAL_RESETCOUPON), .text = "Reset Coupon", .callback = CB::onResetCoupon,
     .menu = MENUBAR_CAL, .mnemonic = 'o'},
    {KELVARO_ID(MENUBAR_CAL_SEPARATOR_3), .kind = MK::Separator, .menu = MENUBAR_CAL},
    {KELVARO_ID(MENUBAR_CAL_INTCAL), .text = "Internal Calibration", .callback = CB::onIntCal,
     .checked = true, .menu = MENUBAR_CAL, .mnemonic = 'I'},
    {KELVARO_ID(MENUBAR_CAL_EXTCAL), .text = "External Calibration", .callback = CB::onExtCal,
     .menu = MENUBAR_CAL, .mnemonic = 'E'},
    {KELVARO_ID(MENUBAR_CAL_SEPARATOR_6), .kind = MK::Separator, .menu = MENUBAR_CAL},
    {KELVARO_ID(MENUBAR_CAL_RECALIBRATE), .text = "Recalibrate", .callback = CB::onRecalibrate,
     .menu = MENUBAR_CAL, .mnemonic = 'c'},

    // The bench's keys: a footswitch sends one, a scanner ends its code with Enter in the serial.
    {KELVARO_ID(MENUBAR_SESSION), .kind = MK::Menu, .text = "Session", .mnemonic = 'S'},
    {KELVARO_ID(MENUBAR_SESSION_ACQUIRE), .text = "Acquire", .callback = CB::onMenuAcquire,
     .menu = MENUBAR_SESSION, .mnemonic = 'A', .shortcut = "F5"},
    {KELVARO_ID(MENUBAR_SESSION_LOG), .text = "Log Reading", .callback = CB::onMenuLog,
     .menu = MENUBAR_SESSION, .mnemonic = 'L', .shortcut = "F9"},
    {KELVARO_ID(MENUBAR_SESSION_NEXTCOUPON), .text = "Next Coupon", .callback = CB::onNextCoupon,
     .menu = MENUBAR_SESSION, .mnemonic = 'C', .shortcut = "F6"},
    {KELVARO_ID(MENUBAR_SESSION_SEPARATOR), .kind = MK::Separator, .menu = MENUBAR_SESSION},
    {KELVARO_ID(MENUBAR_SESSION_NEXTBOARD), .text = "Next Board", .callback = CB::onMenuNextBoard,
     .menu = MENUBAR_SESSION, .mnemonic = 'B', .shortcut = "F7"},
    {KELVARO_ID(MENUBAR_SESSION_END), .text = "End Session", .callback = CB::onMenuEndSession,
     .menu = MENUBAR_SESSION, .mnemonic = 'E', .shortcut = "F8"},
    {KELVARO_ID(MENUBAR_SESSION_SEPARATOR_2), .kind = MK::Separator, .menu = MENUBAR_SESSION},
    {KELVARO_ID(MENUBAR_SESSION_VOID), .text = "Void Last Reading", .callback = CB::onVoidReading,
     .menu = MENUBAR_SESSION, .mnemonic = 'V', .shortcut = "F4"},
    {KELVARO_ID(MENUBAR_PLOT_SEPARATOR), .kind = MK::Separator, .menu = MENUBAR_PLOT},
    {KELVARO_ID(MENUBAR_PLOT_ZOOMLIMITS), .text = "Zoom to Limits", .callback = CB::onZoomLimits,
     .menu = MENUBAR_PLOT, .mnemonic = 'Z', .shortcut = "Ctrl+L"},
    {KELVARO_ID(MENUBAR_SESSION_REPORTPDF), .text = "Open PDF Report", .callback = CB::onViewReportPdf,
     .dimmed = true, .menu = MENUBAR_SESSION, .mnemonic = 'P'},
    // Dimmed until the program has a statistics window to open.
    {KELVARO_ID(MENUBAR_PLOT_STATISTICS), .text = "Statistics", .callback = CB::onStatistics,
     .dimmed = true, .menu = MENUBAR_PLOT, .mnemonic = 'S'},
    {KELVARO_ID(MENUBAR_CAL_SEPARATOR_TRACE), .kind = MK::Separator, .menu = MENUBAR_CAL},
    {KELVARO_ID(MENUBAR_CAL_VERIFY), .text = "Verify on Standard", .callback = CB::onVerifyStandard,
     .menu = MENUBAR_CAL, .mnemonic = 'V'},
    {KELVARO_ID(MENUBAR_CAL_PROBECHANGED), .text = "Probe or Cable Changed", .callback = CB::onProbeChanged,
     .menu = MENUBAR_CAL, .mnemonic = 'P'},
    {KELVARO_ID(MENUBAR_SESSION_HANDSFREE), .text = "Hands Free", .callback = CB::onHandsFree,
     .menu = MENUBAR_SESSION, .mnemonic = 'H'},
};

// The same count check for the menu bar: ids must run without gaps from MENUBAR_FILE to the last
// item. An item added at the end needs its own id here in place of MENUBAR_SESSION_HANDSFREE,
// whichever menu it belongs to.
static_assert(std::size(kMenuBar) == MENUBAR_SESSION_HANDSFREE - MENUBAR_FILE + 1);

#undef KELVARO_ID

// Indexed by the enumerator's value; None has no name.
constexpr const char* kCallbackNames[] = {
    "",
    "onAcquire", "onAdvancedSession", "onChangeWindow", "onChangeDiel", "onChangeFilterWidth", "onDebug",
    "onEndSession", "onGeneric", "onLoadCoupon", "onQuickSession", "onLogData", "onToggleFilter",
    "onUpdateMask", "onViewReport", "onWaveform",
    "onCancelSession", "onDefineSession", "onStartSession",
    "onNextBoard", "onSaveDefinitions",
    "onPanel",
    "onPrint", "onCSV", "onPNG", "onStore", "onRecall", "onClear", "onSaveSettings", "onLoadSettings",
    "onResetSettings", "onExit", "onSetPlotDark", "onSetPlotLight", "onSetChanDiff", "onSetChan1P",
    "onSetChan2P", "onSetZero", "onResetZero", "onFindCoupon", "onResetCoupon", "onIntCal", "onExtCal",
    "onRecalibrate",
    "onMenuAcquire", "onMenuLog", "onNextCoupon", "onMenuNextBoard", "onMenuEndSession", "onVoidReading",
    "onZoomLimits", "onViewReportPdf", "onStatistics",
    "onOperator",
    "onVerifyStandard", "onProbeChanged",
    "onHandsFree",
};

// Count stands last in the enum, so its value is the number of enumerators before it, None
// included. Only the length is compared: two names in the wrong order would still compile, so
// insert a new name at the same position as its enumerator.
static_assert(std::size(kCallbackNames) == static_cast<std::size_t>(CallbackId::Count));

}  // namespace

// Turns an id into its name by indexing the table. The result is never null: None gives "", and so
// does a value outside the table. The string is a literal, so the caller may keep the pointer and
// must not free it.
const char* callbackName(CallbackId id)
{
    // The enum's underlying type is unsigned, so there is no negative value to rule out and one
    // upper bound is enough.
    const auto i = static_cast<std::size_t>(id);
    // Count is the first value turned away, since it equals the table's size.
    return i < std::size(kCallbackNames) ? kCallbackNames[i] : "";
}

// Hands out a view of the static table without copying it; the span stays valid for the life of
// the program. The main panel comes before the session panel that names it as parent, so a caller
// that creates panels in this order has the parent first.
std::span<const PanelDef> panelDefs()
{
    // The array converts to a span that carries its own length, so a panel added to kPanels
    // reaches callers with no change here.
    return kPanels;
}

// Looks through the table from the start and returns the address of the entry itself, which stays
// valid throughout the program. findControlDef builds on it.
const PanelDef* findPanelDef(int panelId)
{
    // Iterates by reference because the address of p is returned; with a copy it would point at a
    // local that is gone after the return.
    for (const PanelDef& p : kPanels)
        if (p.id == panelId)
            return &p;
    // An unknown id is an ordinary outcome and not an error, so callers have to test for null.
    return nullptr;
}

// Finds the panel first and then searches only that panel's controls, so a control's id is never
// matched against the other panel. Null means either that the panel is unknown or that it has no
// such control; the caller cannot tell which.
const ControlDef* findControlDef(int panelId, int controlId)
{
    // The span of controls is reached through the panel's entry, so this lookup has to come first.
    const PanelDef* panel = findPanelDef(panelId);
    // Must come before the loop, which reads through the pointer.
    if (!panel)
        return nullptr;
    // A span does not own its elements, so the address returned below is that of the entry in
    // kPanelControls or kSessionControls and outlives this call.
    for (const ControlDef& c : panel->controls)
        if (c.id == controlId)
            return &c;
    // Reached when the panel exists but none of its controls has this id.
    return nullptr;
}

// Gives the flat list, with menus, items and separators together; the caller builds the tree from
// each entry's `menu`.
std::span<const MenuItemDef> menuBarDef()
{
    // A view of static data, as in panelDefs, so it may be kept.
    return kMenuBar;
}

// Finds menus and separators as well as items, since they are numbered together; check `kind`
// before treating the result as something to click.
const MenuItemDef* findMenuItemDef(int itemId)
{
    // By reference again, so that the address returned is the table's own.
    for (const MenuItemDef& m : kMenuBar)
        if (m.id == itemId)
            return &m;
    // No entry has this id; the caller must be ready for null.
    return nullptr;
}

namespace {

// The impedance graph at load: its axis names and ranges, and the dark colour scheme that the
// checked "Dark Background" item stands for.
constexpr GraphDef kGraphs[] = {
    {.panel = PANEL, .control = PANEL_WAVEFORM, .xName = "ROUNDTRIP (in)", .yName = "IMPEDANCE (Ohm)",
     .xMin = 90.0, .xMax = 120.0, .yMin = 0.0, .yMax = 250.0,
     .plotBackground = makeColor(32, 32, 32), .grid = makeColor(80, 80, 80), .third = makeColor(255, 255, 255),
     .cursor1 = makeColor(83, 200, 233), .cursor2 = makeColor(233, 83, 83)},
};

}  // namespace

// Gives the load-time look of a graph control, which ControlDef has no fields for. The x range of
// the one entry, 90 to 120, equals the initial values of PANEL_XSTART and PANEL_XEND, so the plot
// opens on the window those fields show; change them together.
const GraphDef* findGraphDef(int panelId, int controlId)
{
    // Both ids must match: the panel alone would not say which of its controls is meant.
    for (const GraphDef& g : kGraphs)
        if (g.panel == panelId && g.control == controlId)
            return &g;
    // Anything other than PANEL with PANEL_WAVEFORM ends here, so a second graph control needs an
    // entry in kGraphs before this finds it.
    return nullptr;
}

}  // namespace kelvaro
