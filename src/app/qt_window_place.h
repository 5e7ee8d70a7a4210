// The main window's place and size at start: the one kept at the last exit when it is of use,
// else the designed one, which the caller fits to the screen once the window shows.
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

#include <optional>
#include <string>

class QWidget;

namespace kelvaro {

// Whether a window at `frame` is of use on screens whose free areas are `rooms`: at least
// `minimum` each way, and at least half of it on the screens.
bool usablePlace(const QRect& frame, QSize minimum, const QList<QRect>& rooms);

// Puts back a place kept by QWidget::saveGeometry (in base64) before the window shows, when Qt
// reads it and the place it gives is usable (see above) on the screens there are now. Else the
// window keeps the place and size it had, and false is returned. `minimum` is the smallest
// size the window is of use at (the program's panel's: the menu bar is not counted).
bool restoreWindowPlace(QWidget& window, const std::optional<std::string>& geometry, QSize minimum);

}  // namespace kelvaro
