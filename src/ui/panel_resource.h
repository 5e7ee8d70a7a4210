// The user-interface resource as data: the main panel, the session panel and the menu bar,
// every control with its id, kind, label, initial value, callback, range and geometry.
#pragma once

#include <cstdint>
#include <limits>
#include <span>

#include "ui/panel_ids.h"
#include "ui/ui_types.h"

namespace kelvaro {

// The callbacks a control, panel or menu item is bound to. The handlers themselves are
// registered on the UI model by the program.
enum class CallbackId : uint8_t {
    None,
    // control callbacks of the main panel
    onAcquire, onAdvancedSession, onChangeWindow, onChangeDiel, onChangeFilterWidth, onDebug,
    onEndSession, onGeneric, onLoadCoupon, onQuickSession, onLogData, onToggleFilter,
    onUpdateMask, onViewReport, onWaveform,
    // control callbacks of the session panel
    onCancelSession, onDefineSession, onStartSession,
    // control callbacks beyond the original panels
    onNextBoard, onSaveDefinitions,
    // the main panel's own callback
    onPanel,
    // menu callbacks
    onPrint, onCSV, onPNG, onStore, onRecall, onClear, onSaveSettings, onLoadSettings,
    onResetSettings, onExit, onSetPlotDark, onSetPlotLight, onSetChanDiff, onSetChan1P,
    onSetChan2P, onSetZero, onResetZero, onFindCoupon, onResetCoupon, onIntCal, onExtCal,
    onRecalibrate,
    // menu callbacks beyond the original menu bar
    onMenuAcquire, onMenuLog, onNextCoupon, onMenuNextBoard, onMenuEndSession, onVoidReading,
    onZoomLimits, onViewReportPdf, onStatistics,
    // the operator's badge
    onOperator,
    // the bench's verification on a standard, and a probe or cable change
    onVerifyStandard, onProbeChanged,
    // hands free
    onHandsFree,
    Count
};

const char* callbackName(CallbackId id);

inline constexpr double kUnlimited = std::numeric_limits<double>::max();

struct ControlDef {
    int id = 0;
    const char* constant = "";            // "PANEL_SNAP"
    ControlKind kind = ControlKind::TextMessage;
    const char* label = "";               // label beside or above the body; "" for none
    const char* text = "";                // initial text of strings, text messages and text boxes;
                                          // the label of a command button or check box is its label
    double value = 0.0;                   // initial value of numerics, check boxes, buttons, LEDs;
                                          // a list box's initial index
    CallbackId callback = CallbackId::None;
    bool integer = false;                 // integer numeric
    int decimals = 0;                     // numerics
    double minimum = -kUnlimited, maximum = kUnlimited, increment = 1.0;
    bool hidden = false, dimmed = false;  // at load
    bool inBottom = false, inRight = false;
    Rect rect{};                          // the control's body
    LabelPlacement labelAt = LabelPlacement::None;
    Look look = Look::Plain;
    int maxLength = 0;                    // strings: the most characters typing takes; 0: any
    int enterPresses = 0;                 // strings: the button Enter in the field presses (a
                                          // scanner ends its code with Enter); Tab goes to it too
};

struct PanelDef {
    int id = 0;
    const char* constant = "";
    const char* title = "";
    int width = 0, height = 0;
    int left = 0, top = 0;                // designed place: on a 1920 x 1080 screen for a top-level
                                          // panel, in the parent's client area for a child panel
    Rgb background{};
    int parent = 0;                       // 0: top level
    CallbackId callback = CallbackId::None;
    std::span<const ControlDef> controls;
    // The buttons Enter and Escape press anywhere in the panel, as a dialog's default and
    // cancel buttons; 0: none. A focused button takes Enter itself.
    int enterButton = 0, escapeButton = 0;
};

struct MenuItemDef {
    int id = 0;
    const char* constant = "";
    MenuItemKind kind = MenuItemKind::Item;
    const char* text = "";
    CallbackId callback = CallbackId::None;
    bool checked = false, dimmed = false; // at load
    int menu = 0;                         // id of the menu an item or separator belongs to
    char mnemonic = 0;                    // the letter of the name that opens it from the keyboard
    const char* shortcut = "";            // a key sequence such as "Ctrl+P", or none
};

// A graph's axes, colours and cursors at load.
struct GraphDef {
    int panel = 0, control = 0;
    const char* xName = "";
    const char* yName = "";
    double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;
    Rgb plotBackground{}, grid{}, third{};
    Rgb cursor1{}, cursor2{};
};

// The panels of the resource, in load order, and one by id (nullptr when unknown).
std::span<const PanelDef> panelDefs();
const PanelDef* findPanelDef(int panelId);
const ControlDef* findControlDef(int panelId, int controlId);
std::span<const MenuItemDef> menuBarDef();
const MenuItemDef* findMenuItemDef(int itemId);
const GraphDef* findGraphDef(int panelId, int controlId);

}  // namespace kelvaro
