/*
 * Tries the saved geometry on the window itself, judges the rectangle Qt made of it against the
 * screens' free areas, and rolls the window back if it fails.
 */
#include "app/qt_window_place.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kelvaro {

bool usablePlace(const QRect& frame, QSize minimum, const QList<QRect>& rooms)
{
    if (frame.width() < minimum.width() || frame.height() < minimum.height()) return false;
    qint64 shown = 0;
    for (const QRect& room : rooms) {
        const QRect on = frame.intersected(room);
        if (!on.isEmpty()) shown += qint64(on.width()) * on.height();
    }
    // Doubling the shown area avoids a rounded half: of 9 pixels, 4 shown fail (8 < 9) and 5 pass.
    return 2 * shown >= qint64(frame.width()) * frame.height();
}

bool restoreWindowPlace(QWidget& window, const std::optional<std::string>& geometry, QSize minimum)
{
    if (!geometry) return false;
    const QRect designed = window.geometry();
    const Qt::WindowStates state = window.windowState();
    // Qt takes a place cut short for one (a window of a few pixels); what it gives is checked.
    if (window.restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(*geometry)))) {
        QList<QRect> rooms;
        for (const QScreen* screen : QGuiApplication::screens()) rooms.push_back(screen->availableGeometry());
        if (usablePlace(window.geometry(), minimum, rooms)) return true;
    }
    // The restore may have changed state and size even though its result is refused, so both go
    // back to the values taken beforehand.
    if (window.windowState() != state) window.setWindowState(state);
    if (window.geometry() != designed) window.setGeometry(designed);
    return false;
}

}  // namespace kelvaro
