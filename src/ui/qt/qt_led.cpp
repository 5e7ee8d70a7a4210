/*
 * Paints a round lamp fitted to its widget; setOn() stores the state and asks for a repaint, and
 * paintEvent() picks the colours from it.
 */
#include "ui/qt/qt_led.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>

namespace kelvaro {

QtLed::QtLed(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void QtLed::setOn(bool on)
{
    if (on_ == on) return;
    on_ = on;
    update();
}

void QtLed::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Leaves a pixel on each side for the outline: a widget of 20 by 30 gets a circle 18 across at
    // (1, 6).
    const qreal d = std::min(width(), height()) - 2.0;
    const QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);

    const QColor core = on_ ? QColor(60, 230, 80) : QColor(30, 62, 34);
    const QColor rim = on_ ? QColor(20, 130, 35) : QColor(18, 32, 20);
    QRadialGradient g(r.center() - QPointF(d * 0.18, d * 0.18), d * 0.7);
    g.setColorAt(0.0, on_ ? QColor(210, 255, 210) : QColor(80, 110, 84));
    g.setColorAt(0.35, core);
    g.setColorAt(1.0, rim);
    p.setPen(QPen(QColor(40, 40, 40), 1.0));
    p.setBrush(g);
    p.drawEllipse(r);
}

}  // namespace kelvaro
