// Small value types shared by the panel resource, the UI model and its views.
#pragma once

#include <cstdint>

namespace kelvaro {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

constexpr Rgb makeColor(int r, int g, int b)
{
    return Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

inline constexpr Rgb kWhite = makeColor(255, 255, 255);
inline constexpr Rgb kBlack = makeColor(0, 0, 0);

// Position and size in pixels, relative to the panel's client area.
struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    constexpr bool operator==(const Rect&) const = default;
};

enum class ControlKind : uint8_t {
    Numeric,        // number field; double, or int when the control is an integer numeric
    String,         // single-line text field
    TextMessage,    // static text the program sets
    TextBox,        // multi-line text, appended to
    CheckBox,
    CommandButton,
    Graph,
    ListBox,
    Led,
    Decoration,     // framed box
    Splitter,       // divider line
};

// Where a control's label stands relative to its body.
enum class LabelPlacement : uint8_t { None, Above, Left };

// How the view should dress a control; the model does not interpret it.
// The share of the verdict indicator's height its text takes, so that the layout can size the
// box for a text height it wants.
inline constexpr double kIndicatorTextShare = 0.8;

enum class Look : uint8_t {
    Plain,
    Caption,        // group caption over a strip of controls
    Readout,        // read-only value the program writes
    BigReadout,     // the impedance readout
    Indicator,      // the PASS/FAIL button: its text kIndicatorTextShare of its height, or narrower to fit
    Primary,        // the main action button
    Symbol,         // a unit sign drawn large
    Small,          // secondary text
    Error,          // an error line
    Hidden,         // text only pictures and printouts show
    Heading,        // a name in large type: kIndicatorTextShare of its height, or narrower to fit
    Note,           // secondary text wrapped over the lines its box holds
};

// Events the views deliver to callbacks. Control callbacks act on Commit; the panel callback
// acts on Close and SizeChange. Enter in a text field whose Enter presses a button reaches that
// button's callback as Enter, also while the button is dimmed, so that the program presses it
// or says why it does not (a scanner ends each code with Enter and never looks at the screen).
enum class UiEvent : int { Commit = 1, Close = 2, SizeChange = 3, Enter = 4 };

enum class CursorMode : uint8_t { SnapToPoint, FreeForm };
enum class LineWidth : uint8_t { Thin, Thick };
enum class AxisScaling : uint8_t { Fixed, Autoscale };

enum class MenuItemKind : uint8_t { Menu, Item, Separator };

}  // namespace kelvaro
