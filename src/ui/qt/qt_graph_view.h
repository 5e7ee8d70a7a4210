// The impedance graph: QCustomPlot drawing the model's plots, axes, colours and the two
// crosshair cursors, which the operator drags with the mouse.
#pragma once

#include <qcustomplot.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ui/ui_model.h"

namespace kelvaro {

class QtGraphView final : public QCustomPlot {
public:
    QtGraphView(UiModel& model, int panel, int control, QWidget* parent = nullptr);

    // Redraws from the model when the graph changed since the last draw (or always when
    // forced). Returns whether it redrew.
    bool sync(bool force = false);
    // While busy the graph shows the wait cursor instead of its own hover cursors.
    void setBusy(bool busy);
    // Pixel position of a cursor's crosshair centre, for tests and hit checks.
    QPointF cursorPixel(int cursor) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Crosshair {
        QCPItemStraightLine* vertical = nullptr;
        QCPItemStraightLine* horizontal = nullptr;
        QCPItemText* tag = nullptr;
    };

    void applyColours();
    void applyPlots();
    void applyAxes();
    void applyCursors();
    // The cursor (1 or 2) whose lines pass within reach of pos, 0 when none.
    int cursorNear(const QPointF& pos) const;
    void dragTo(const QPointF& pos);
    void updateHoverCursor(const QPointF& pos);

    UiModel& model_;
    const int panel_, control_;
    GraphState state_;                     // the last copy drawn; reused so redraws do not allocate
    uint64_t drawn_ = 0;
    bool everDrawn_ = false;
    std::array<QCPCurve*, kMaxPlots> curves_{};
    QVector<QCPCurveData> points_;
    std::array<Crosshair, 2> cursors_{};
    int dragging_ = 0;
    bool busy_ = false;
};

// The graph's axis look, shared by the program's other plots: a bold 9 pt label, 8 pt tick
// labels, ticks outside only, no sub-grid.
void styleGraphAxis(QCPAxis* axis);

}  // namespace kelvaro
