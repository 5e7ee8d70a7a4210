// Colours, fonts and the application look shared by the Qt view.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

#include "ui/ui_types.h"

class QApplication;

namespace kelvaro {

inline QColor toQColor(Rgb c, int alpha = 255)
{
    return QColor(c.r, c.g, c.b, alpha);
}

inline QString toQString(std::string_view s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Perceived brightness, 0 (black) to 255 (white).
int luminance(const QColor& c);
// a moved towards b by t (0..1).
QColor mix(const QColor& a, const QColor& b, double t);
// "rgb(r, g, b)" for style sheets.
QString cssColour(const QColor& c);

// The panel font: a sans serif at the given point size.
QFont panelFont(double pointSize = 9.0, bool bold = false);
// The fixed-width font of the message log and the cursor readouts.
QFont fixedFont(double pointSize = 9.0);

// Fusion style and the panel font for the whole application; call once after QApplication.
void applyKelvaroLook(QApplication& app);

}  // namespace kelvaro
