// The toolkit-independent model of the user interface: every loaded panel, control, menu item
// and the graph, with values and attributes. The program reads and writes it from the GUI
// thread and from the timer tick; a view renders it and feeds the operator's edits back.
//
// Thread safety: every call takes the model's lock for its own duration only. Callbacks and
// the change observer are called with the lock released.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/panel_resource.h"
#include "ui/ui_types.h"

namespace kelvaro {

inline constexpr int kMaxPlotPoints = 1024;
inline constexpr int kMaxPlots = 8;        // plots on one graph at a time

struct ListItem {
    std::string label;
    bool checked = false;
    std::string note;                      // shown beside the label, never part of it
};

// One plot on the graph. Storage is fixed so that replotting allocates nothing.
struct Plot {
    int handle = 0;                        // 0: slot free
    int count = 0;
    std::array<double, kMaxPlotPoints> x{}, y{};
    Rgb colour{};
    LineWidth width = LineWidth::Thin;
    bool snapExcluded = false;
};

struct GraphCursor {
    double x = 0.0, y = 0.0;
    int plot = 0;                          // plot handle the cursor sits on (snap mode), 0: none
    int index = -1;                        // sample index on that plot
    CursorMode mode = CursorMode::SnapToPoint;
    Rgb colour{};
};

struct GraphState {
    std::string xName, yName;
    AxisScaling xScaling = AxisScaling::Fixed;
    double xMin = 0.0, xMax = 1.0, yMin = 0.0, yMax = 1.0;
    Rgb plotBackground = makeColor(32, 32, 32);
    Rgb grid = makeColor(80, 80, 80);
    Rgb third = makeColor(255, 255, 255);  // axis and label area
    std::array<Plot, kMaxPlots> plots{};
    std::array<GraphCursor, 2> cursors{};  // cursor 1 and 2
    int nextHandle = 1;
    uint64_t revision = 0;                 // model revision of the last change
};

// Everything a control holds. A view copies these out with snapshotControl().
struct ControlState {
    const ControlDef* def = nullptr;
    uint64_t revision = 0;                 // model revision of the last change
    double number = 0.0;                   // numerics
    int integer = 0;                       // check boxes, buttons, LEDs, integer numerics
    std::string text;                      // strings, text messages, text boxes
    std::string label;
    std::string hint;                      // strings: shown greyed while the field is empty
    bool dimmed = false, visible = true;
    Rect rect{};
    double minimum = 0.0, maximum = 0.0;
    Rgb textColour = kBlack;
    Rgb textBackground = kWhite;
    Rgb buttonColour = makeColor(212, 208, 200);
    Rgb frameColour = makeColor(160, 160, 160);
    std::vector<ListItem> items;           // list boxes
    int listIndex = -1;
};

struct MenuItemState {
    const MenuItemDef* def = nullptr;
    std::string name;
    std::string shortcut;                  // a key sequence such as "F9" or "Ctrl+Return"; "" none
    bool checked = false, dimmed = false;
};

struct PanelState {
    const PanelDef* def = nullptr;
    bool loaded = false;
    bool visible = false, dimmed = false, busyCursor = false;
    int width = 0, height = 0;
    int activeControl = 0;                 // the control asked to take the keyboard focus
    bool activeSelectsText = false;        // and its text selected, so that typing replaces it
    uint64_t activeRequests = 0;           // counts those requests, so a view sees each once
    uint64_t revision = 0;
    std::vector<ControlState> controls;    // in creation order
};

struct PanelSize {
    int width = 0, height = 0;
};

struct CursorPoint {
    double x = 0.0, y = 0.0;
};

using ControlHandler = std::function<int(int panel, int control, UiEvent event)>;
using PanelHandler = std::function<int(int panel, UiEvent event)>;
using MenuHandler = std::function<void(int menuBar, int item, int panel)>;

class UiModel {
public:
    UiModel();
    ~UiModel();
    UiModel(const UiModel&) = delete;
    UiModel& operator=(const UiModel&) = delete;

    // Loading. A panel's handle is its resource id; 0 when the id is unknown.
    int loadPanel(int panelId);
    int loadMenuBar(int panel);            // returns MENUBAR
    void displayPanel(int panel);
    void hidePanel(int panel);
    bool isPanelLoaded(int panel) const;
    // Members of a control array of the main panel, in creation order.
    std::span<const int> controlArray(int arrayId) const;

    // Panel attributes.
    PanelSize panelSize(int panel) const;
    void setPanelSize(int panel, int width, int height);
    bool isPanelVisible(int panel) const;
    void setPanelDimmed(int panel, bool dimmed);
    bool isPanelDimmed(int panel) const;
    void setBusyCursor(int panel, bool busy);
    bool busyCursor(int panel) const;
    // Gives the control the keyboard focus (when its panel is shown); with selectText a text
    // field's whole text is selected too, so that what is typed (or scanned) next replaces it.
    void setActiveControl(int panel, int control, bool selectText = false);
    int activeControl(int panel) const;

    // Values. Numerics take and give doubles (ints for integer numerics, converted either
    // way); check boxes, buttons and LEDs ints; strings, messages and text boxes text.
    // A numeric keeps a value within its range: values outside are set to the nearer limit.
    void setDouble(int panel, int control, double value);
    void setInt(int panel, int control, int value);
    void setText(int panel, int control, std::string_view text);
    void appendText(int panel, int control, std::string_view text);
    double getDouble(int panel, int control) const;
    int getInt(int panel, int control) const;
    std::string getText(int panel, int control) const;
    // Copies the text into out (always terminated, cut to fit); returns its full length.
    size_t copyText(int panel, int control, std::span<char> out) const;

    // Control attributes.
    void setDimmed(int panel, int control, bool dimmed);
    bool isDimmed(int panel, int control) const;
    void setVisible(int panel, int control, bool visible);
    bool isVisible(int panel, int control) const;
    Rect rect(int panel, int control) const;
    void setRect(int panel, int control, Rect r);
    void setNumericMinimum(int panel, int control, double minimum);
    double numericMinimum(int panel, int control) const;
    double numericMaximum(int panel, int control) const;
    void setLabel(int panel, int control, std::string_view label);
    std::string label(int panel, int control) const;
    // A text field's hint: shown in the field, greyed, while it is empty ("" for none).
    void setHint(int panel, int control, std::string_view hint);
    std::string hint(int panel, int control) const;
    size_t copyLabel(int panel, int control, std::span<char> out) const;
    void setTextColour(int panel, int control, Rgb c);
    void setTextBackground(int panel, int control, Rgb c);
    Rgb textBackground(int panel, int control) const;
    void setButtonColour(int panel, int control, Rgb c);
    Rgb buttonColour(int panel, int control) const;
    void setFrameColour(int panel, int control, Rgb c);
    Rgb frameColour(int panel, int control) const;

    // List boxes. insertListItem with index -1 or past the end appends.
    void insertListItem(int panel, int control, int index, std::string_view label);
    void clearList(int panel, int control);
    int listCount(int panel, int control) const;
    int listIndex(int panel, int control) const;   // -1 when empty
    void setListIndex(int panel, int control, int index);
    void setListChecked(int panel, int control, int index, bool checked);
    bool isListChecked(int panel, int control, int index) const;
    std::string listLabel(int panel, int control, int index) const;
    size_t copyListLabel(int panel, int control, int index, std::span<char> out) const;
    // A short text a view shows beside an item's label (a coupon's last verdict); the label
    // the program reads stays the item's own.
    void setListNote(int panel, int control, int index, std::string_view note);
    std::string listNote(int panel, int control, int index) const;

    // Menu items of the menu bar.
    void setMenuChecked(int item, bool checked);
    bool isMenuChecked(int item) const;
    void setMenuDimmed(int item, bool dimmed);
    bool isMenuDimmed(int item) const;
    void setMenuItemName(int item, std::string_view name);
    std::string menuItemName(int item) const;
    // The key sequence that selects an item, as Qt's portable text names it ("F9", "Ctrl+Return").
    void setMenuShortcut(int item, std::string_view keys);
    std::string menuShortcut(int item) const;

    // The graph. plotXY copies the points and returns a handle, 0 when no plot could be made.
    int plotXY(int panel, int graph, std::span<const double> x, std::span<const double> y,
               Rgb colour, LineWidth width);
    bool deleteGraphPlot(int panel, int graph, int plot);
    void setPlotSnapExcluded(int panel, int graph, int plot, bool excluded);
    int plotCount(int panel, int graph) const;
    std::optional<Plot> plot(int panel, int graph, int handle) const;
    void setXAxis(int panel, int graph, AxisScaling scaling, double min, double max);
    void setYAxis(int panel, int graph, double min, double max);
    void setGraphColours(int panel, int graph, Rgb plotBackground, Rgb grid, Rgb third);
    void setCursorColour(int panel, int graph, int cursor, Rgb c);
    // Puts cursor 1 or 2 on a sample of a plot; negative when the cursor, plot or index is bad.
    int setCursorIndex(int panel, int graph, int cursor, int plot, int index);
    CursorPoint getCursor(int panel, int graph, int cursor) const;
    // Switching to snap-to-point moves the cursor to the nearest point of a plot that takes
    // part in snapping; free-form leaves it where it is.
    void setCursorMode(int panel, int graph, int cursor, CursorMode mode);
    CursorMode cursorMode(int panel, int graph, int cursor) const;
    // The operator drags a cursor: snap mode lands on the nearest eligible point, free-form
    // goes where it is put. Does not call the callback; commit() does.
    void moveCursor(int panel, int graph, int cursor, double x, double y);
    // Copies the graph into out (plots included); false when there is no such graph.
    bool copyGraph(int panel, int graph, GraphState& out) const;
    uint64_t graphRevision(int panel, int graph) const;

    // The user-interface loop asks to end; the view ends it. A non-zero code (a fatal error)
    // stays once asked for.
    void quitUserInterface(int code);
    std::optional<int> quitRequested() const;

    // Callbacks. The view calls commit() after putting the operator's edit into the model;
    // the handler bound to the control runs on the calling (GUI) thread.
    void setControlHandler(CallbackId id, ControlHandler handler);
    void setPanelHandler(CallbackId id, PanelHandler handler);
    void setMenuHandler(CallbackId id, MenuHandler handler);
    // Called on the GUI thread each time the outermost handler returns: after an action of the
    // operator's (or of a remote command's) and all it set off. Set before events arrive.
    void setAfterAction(std::function<void()> after);
    bool hasHandler(CallbackId id) const;
    int commit(int panel, int control);
    // Enter in a text field: the callback of the button its Enter presses gets UiEvent::Enter,
    // also while that button is dimmed (not while the field cannot be used, or the button is
    // hidden). 0 when nothing was called.
    int enter(int panel, int field);
    int panelEvent(int panel, UiEvent event);
    void menuSelected(int item);
    // How many of those handlers are running now, nested (a popup's event loop inside one).
    int callbacksRunning() const;

    // Change notification for a view: called after every change, with the lock released,
    // from whichever thread made it. The view coalesces and redraws on its own thread.
    void setObserver(std::function<void()> observer);
    uint64_t revision() const;
    uint64_t panelRevision(int panel) const;   // last change to the panel or any of its controls
    // Copies of what a view draws.
    std::optional<ControlState> snapshotControl(int panel, int control) const;
    std::optional<PanelState> snapshotPanel(int panel) const;   // controls included
    std::vector<MenuItemState> snapshotMenuBar() const;
    bool isMenuBarLoaded() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kelvaro
