/*
 * Holds the shared colour arithmetic, fonts and application style, so that widgets look alike.
 */
#include "ui/qt/qt_look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace kelvaro {

int luminance(const QColor& c)
{
    // The weights add up to 1000, so the result stays within 0 to 255; green counts most.
    return (299 * c.red() + 587 * c.green() + 114 * c.blue()) / 1000;
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    // t = 0 gives a and t = 1 gives b: from 100 to 200 at 0.25 is 125. Alpha is blended too.
    auto channel = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                  channel(a.alpha(), b.alpha()));
}

QString cssColour(const QColor& c)
{
    if (c.alpha() == 255) return QStringLiteral("rgb(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QFont panelFont(double pointSize, bool bold)
{
    QFont f(QStringLiteral("Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    f.setBold(bold);
    return f;
}

QFont fixedFont(double pointSize)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSizeF(pointSize);
    return f;
}

void applyKelvaroLook(QApplication& app)
{
    // create() returns null if the style is missing, and the current one then stays. The
    // application takes ownership of the style.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    QApplication::setFont(panelFont());
}

}  // namespace kelvaro
