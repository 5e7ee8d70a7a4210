/*
 * Shows one graph control of the model and lets the operator drag its two cursors. sync() compares
 * revisions, copies the graph into state_ and applies colours, plots, axes and cursors from that
 * copy before it replots. Mouse input goes the other way: a press near a cursor line starts a
 * drag, and dragTo() moves the cursor in the model, reads back where it landed, patches state_ and
 * commits. Cursors are numbered 1 and 2, with 0 in dragging_ for no drag, while the arrays count
 * from 0.
 */
#include "ui/qt/qt_graph_view.h"

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/qt/qt_look.h"

namespace kelvaro {

namespace {

constexpr double kGrabDistance = 6.0;      // pixels from a cursor line that pick it up

QCPItemStraightLine* makeLine(QCustomPlot* plot)
{
    // The plot owns the item from here on. The overlay layer lies above the curves, so a trace
    // does not hide a cursor line.
    auto* line = new QCPItemStraightLine(plot);
    line->setSelectable(false);
    line->setLayer(QStringLiteral("overlay"));
    return line;
}

}  // namespace

void styleGraphAxis(QCPAxis* axis)
{
    axis->setLabelFont(panelFont(9.0, true));
    axis->setTickLabelFont(panelFont(8.0));
    // No length inwards: ticks would otherwise run into the plot area and the traces.
    axis->setTickLengthIn(0);
    axis->setTickLengthOut(4);
    axis->setSubTickLengthIn(0);
    axis->setSubTickLengthOut(2);
    axis->grid()->setSubGridVisible(false);
}

QtGraphView::QtGraphView(UiModel& model, int panel, int control, QWidget* parent)
    : QCustomPlot(parent), model_(model), panel_(panel), control_(control)
{
    // Without tracking, moves arrive only while a button is held and the hover cursor would not
    // change.
    setMouseTracking(true);
    // QCustomPlot's own dragging and zooming stay off, so the axis ranges come from the model and
    // the mouse is free for the cursors.
    setInteractions(QCP::Interactions());
    setAntialiasedElements(QCP::aePlottables | QCP::aeItems);
    setNotAntialiasedElements(QCP::aeGrid | QCP::aeAxes);
    setPlottingHint(QCP::phCacheLabels, true);
    // Each trace is stroked as one polyline: drawn segment by segment, the live trace's 3-pixel
    // round-capped pen costs 15 ms a redraw at this size instead of 3 ms, too long for the GUI
    // thread while the tick replaces the trace back to back.
    setPlottingHint(QCP::phFastPolylines, true);

    // A closed box: the top and right axes frame the plot area without ticks.
    for (QCPAxis* axis : {xAxis2, yAxis2}) {
        axis->setVisible(true);
        axis->setTicks(false);
        axis->setTickLabels(false);
    }
    for (QCPAxis* axis : {xAxis, yAxis}) styleGraphAxis(axis);
    xAxis->setLabelPadding(4);
    yAxis->setLabelPadding(6);
    axisRect()->setAutoMargins(QCP::msAll);

    for (size_t i = 0; i < curves_.size(); ++i) {
        // The plot owns its curves. They stay hidden until applyPlots() finds data for their slot.
        curves_[i] = new QCPCurve(xAxis, yAxis);
        curves_[i]->setSelectable(QCP::stNone);
        curves_[i]->setVisible(false);
        curves_[i]->setAntialiased(true);
    }
    for (size_t i = 0; i < cursors_.size(); ++i) {
        Crosshair& c = cursors_[i];
        c.vertical = makeLine(this);
        c.horizontal = makeLine(this);
        c.tag = new QCPItemText(this);
        c.tag->setLayer(QStringLiteral("overlay"));
        c.tag->setSelectable(false);
        c.tag->setText(QStringLiteral("C%1").arg(i + 1));
        c.tag->setFont(panelFont(7.5, true));
        c.tag->setPadding(QMargins(3, 1, 3, 1));
        // The tag's x follows the cursor in plot coordinates while its y is a share of the axis
        // rectangle, so 0.0 keeps it at the top edge whatever the y range.
        c.tag->position->setTypeX(QCPItemPosition::ptPlotCoords);
        c.tag->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
        c.tag->position->setCoords(0.0, 0.0);
        c.tag->setPositionAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    points_.reserve(kMaxPlotPoints);
    sync(true);
}

bool QtGraphView::sync(bool force)
{
    const uint64_t revision = model_.graphRevision(panel_, control_);
    // everDrawn_ is needed because drawn_ starts at 0, which could equal the model's revision
    // before anything was drawn.
    if (!force && everDrawn_ && revision == drawn_) return false;
    // On failure drawn_ keeps its old value, so a later sync() tries again.
    if (!model_.copyGraph(panel_, control_, state_)) return false;
    // Takes the revision of the copy, not the one read above. If the graph goes from 7 to 8
    // between the two calls, 8 is what gets drawn and recorded, and the next sync() does not draw
    // it twice.
    drawn_ = state_.revision;
    everDrawn_ = true;
    applyColours();
    applyPlots();
    applyAxes();
    // After applyAxes(), because a tag's visibility is judged against the new x range.
    applyCursors();
    replot();
    return true;
}

void QtGraphView::setBusy(bool busy)
{
    if (busy_ == busy) return;
    busy_ = busy;
    // updateHoverCursor() returns early while busy_ is set, so mouse moves do not replace the wait
    // cursor. Afterwards the next move picks the hover cursor again.
    if (busy_) setCursor(Qt::WaitCursor);
    else unsetCursor();
}

QPointF QtGraphView::cursorPixel(int cursor) const
{
    // Any other number gives the point (0, 0), not an error.
    if (cursor < 1 || cursor > 2) return {};
    const GraphCursor& c = state_.cursors[static_cast<size_t>(cursor - 1)];
    return {xAxis->coordToPixel(c.x), yAxis->coordToPixel(c.y)};
}

void QtGraphView::applyColours()
{
    const QColor plotBg = toQColor(state_.plotBackground);
    const QColor third = toQColor(state_.third);
    const QColor grid = toQColor(state_.grid);
    // The area around the plot is a shade of the plot background, so the axis text keeps its
    // contrast in the dark and the light scheme alike.
    setBackground(mix(plotBg, third, 0.07));
    axisRect()->setBackground(plotBg);

    // The third colour names the axis text. On a light plot area (the scheme of pictures and
    // printouts) its light grey would not read, so the text and axes are drawn dark there.
    const bool lightArea = plotBg.lightness() > 160;
    const QColor label = lightArea ? QColor(24, 24, 24) : third;
    // On a dark area these are the third colour faded towards the background: grey 200 on black
    // gives 170 for the tick labels and 130 for the axis lines, so the axis names stand out most.
    const QColor tickLabel = lightArea ? QColor(40, 40, 40) : mix(third, plotBg, 0.15);
    const QPen axisPen(lightArea ? QColor(80, 80, 80) : mix(third, plotBg, 0.35), 1);
    for (QCPAxis* axis : {xAxis, yAxis, xAxis2, yAxis2}) {
        axis->setBasePen(axisPen);
        axis->setTickPen(axisPen);
        axis->setSubTickPen(axisPen);
        axis->setLabelColor(label);
        axis->setTickLabelColor(tickLabel);
        axis->grid()->setPen(QPen(grid, 1, Qt::DotLine));
        // Same pen as the rest of the grid, so the line at zero is not emphasised.
        axis->grid()->setZeroLinePen(QPen(grid, 1, Qt::DotLine));
    }
}

void QtGraphView::applyPlots()
{
    for (size_t i = 0; i < state_.plots.size(); ++i) {
        const Plot& p = state_.plots[i];
        QCPCurve* curve = curves_[i];
        // Plot slot i drives curve i. An unused or empty slot also drops its points, so an old
        // trace does not linger in the curve.
        if (p.handle == 0 || p.count <= 0) {
            curve->setVisible(false);
            curve->data()->clear();
            continue;
        }
        points_.resize(p.count);
        for (int k = 0; k < p.count; ++k) {
            const auto at = static_cast<size_t>(k);
            // The sample index is the curve parameter, so points are joined in recorded order even
            // where x repeats or runs backwards.
            points_[k] = QCPCurveData(k, p.x[at], p.y[at]);
        }
        // True says the points are already sorted by that parameter, as k only rises, and saves a
        // sort on each redraw.
        curve->data()->set(points_, true);
        QPen pen(toQColor(p.colour), p.width == LineWidth::Thick ? 3.0 : 1.0);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setCapStyle(Qt::RoundCap);
        curve->setPen(pen);
        curve->setVisible(true);
    }
}

void QtGraphView::applyAxes()
{
    xAxis->setLabel(toQString(state_.xName));
    yAxis->setLabel(toQString(state_.yName));

    double xMin = state_.xMin, xMax = state_.xMax;
    if (state_.xScaling == AxisScaling::Autoscale) {
        // The limits start crossed over, so the first sample replaces both.
        double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
        for (const Plot& p : state_.plots) {
            if (p.handle == 0) continue;
            for (int k = 0; k < p.count; ++k) {
                lo = std::min(lo, p.x[static_cast<size_t>(k)]);
                hi = std::max(hi, p.x[static_cast<size_t>(k)]);
            }
        }
        // Without a single sample lo stays above hi and the model's own range is kept. If all
        // samples share x = 5 the range becomes 5 to 6, since QCustomPlot ignores a range of no
        // width.
        if (lo <= hi) {
            xMin = lo;
            xMax = hi > lo ? hi : lo + 1.0;
        }
    }
    xAxis->setRange(xMin, xMax);
    yAxis->setRange(state_.yMin, state_.yMax);
    // The frame axes carry no ticks but follow the same ranges as the main ones.
    xAxis2->setRange(xAxis->range());
    yAxis2->setRange(yAxis->range());
}

void QtGraphView::applyCursors()
{
    for (size_t i = 0; i < cursors_.size(); ++i) {
        const GraphCursor& gc = state_.cursors[i];
        Crosshair& c = cursors_[i];
        const QColor colour = toQColor(gc.colour);
        const QPen pen(colour, 1);
        c.vertical->setPen(pen);
        c.horizontal->setPen(pen);
        // A straight line runs on without end through its two points, so they only fix its
        // direction: same x for the vertical, same y for the horizontal.
        c.vertical->point1->setCoords(gc.x, 0.0);
        c.vertical->point2->setCoords(gc.x, 1.0);
        c.horizontal->point1->setCoords(0.0, gc.y);
        c.horizontal->point2->setCoords(1.0, gc.y);
        c.tag->position->setCoords(gc.x, 0.0);
        // Keeps the tag readable on its own colour: pure yellow has luminance 225 and gets dark
        // text, pure blue 29 and gets light text.
        c.tag->setColor(luminance(colour) > 140 ? QColor(20, 20, 20) : QColor(250, 250, 250));
        c.tag->setBrush(colour);
        c.tag->setPen(Qt::NoPen);
        // A cursor outside the x range has no place along the top edge, so its tag is hidden; on
        // either limit it still shows.
        const bool shown = gc.x >= xAxis->range().lower && gc.x <= xAxis->range().upper;
        c.tag->setVisible(shown);
    }
}

int QtGraphView::cursorNear(const QPointF& pos) const
{
    if (!axisRect()->rect().contains(pos.toPoint())) return 0;
    // The vertical line is the handle: cursors on one trace often share their height, so a
    // hit on a horizontal line counts only when no vertical line is within reach.
    int best = 0;
    double bestScore = 0.0;
    for (int i = 1; i <= 2; ++i) {
        const QPointF c = cursorPixel(i);
        const double dx = std::fabs(c.x() - pos.x()), dy = std::fabs(c.y() - pos.y());
        double score;
        // Vertical hits score 0 to 6 and horizontal ones 7 to 13, so the worst vertical hit beats
        // the best horizontal one. If cursor 1 lies exactly on the pointer's height (7) and cursor
        // 2 is 6 pixels to the side (6), cursor 2 is taken. On equal scores cursor 1 wins.
        if (dx <= kGrabDistance) score = dx;
        else if (dy <= kGrabDistance) score = kGrabDistance + 1.0 + dy;
        else continue;
        if (best == 0 || score < bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

void QtGraphView::dragTo(const QPointF& pos)
{
    const QRect area = axisRect()->rect();
    // The mouse may leave the plot area during a drag; the cursor then stops at the edge.
    const double px = std::clamp(pos.x(), double(area.left()), double(area.right()));
    const double py = std::clamp(pos.y(), double(area.top()), double(area.bottom()));
    const CursorPoint before = model_.getCursor(panel_, control_, dragging_);
    model_.moveCursor(panel_, control_, dragging_, xAxis->pixelToCoord(px), yAxis->pixelToCoord(py));
    // The model decides where the cursor lands, so its place is read back and not assumed. If it
    // did not move, there is no replot and no commit.
    const CursorPoint after = model_.getCursor(panel_, control_, dragging_);
    if (after.x == before.x && after.y == before.y) return;
    // Show the new place at once; the program's callback then updates its readouts.
    GraphCursor& mine = state_.cursors[static_cast<size_t>(dragging_ - 1)];
    // Patches only the local copy and leaves drawn_ alone, so a new revision in the model still
    // brings a full redraw at the next sync().
    mine.x = after.x;
    mine.y = after.y;
    applyCursors();
    // Queued, so several quick moves can share one replot.
    replot(QCustomPlot::rpQueuedReplot);
    model_.commit(panel_, control_);
}

void QtGraphView::updateHoverCursor(const QPointF& pos)
{
    if (busy_) return;
    // During a drag the cross stays even when the pointer runs off the lines, for instance beyond
    // the plot area.
    if (dragging_ != 0 || cursorNear(pos) != 0) setCursor(Qt::CrossCursor);
    else unsetCursor();
}

void QtGraphView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && isEnabled()) {
        if (const int c = cursorNear(event->position()); c != 0) {
            // Set before dragTo(), which uses it to choose the cursor. The cursor jumps to the
            // pressed point at once, without waiting for a move.
            dragging_ = c;
            dragTo(event->position());
            event->accept();
            return;
        }
    }
    QCustomPlot::mousePressEvent(event);
}

void QtGraphView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ != 0) {
        dragTo(event->position());
        event->accept();
        return;
    }
    updateHoverCursor(event->position());
    QCustomPlot::mouseMoveEvent(event);
}

void QtGraphView::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing another button does not end the drag.
    if (dragging_ != 0 && event->button() == Qt::LeftButton) {
        // Cleared first, so the hover cursor depends on where the pointer is now and not on the
        // finished drag.
        dragging_ = 0;
        updateHoverCursor(event->position());
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

}  // namespace kelvaro
