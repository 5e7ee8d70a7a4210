/*
 * Keeps the plots, axes, colours and two cursors of the graph controls. A graph has a fixed set of
 * plot slots, where handle 0 marks a free one; plotXY fills a slot and returns the handle that the
 * other plot calls need. A cursor stores its own position besides the plot and index it sits on,
 * so it can outlive its plot. Changes go through withGraph, whose lambda returns whether anything
 * changed, while readers lock the mutex and copy.
 */
#include "ui/ui_model.h"

#include "ui/ui_model_impl.h"

namespace kelvaro {

// Returns 0 when the graph is not found or has no free slot. The data is copied, so the caller's
// arrays may go away afterwards.
int UiModel::plotXY(int panel, int graph, std::span<const double> x, std::span<const double> y, Rgb colour,
                    LineWidth width)
{
    int handle = 0;
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        for (Plot& p : g->plots) {
            if (p.handle != 0) continue;
            // Handles start at 1, because 0 would make the slot look free.
            if (g->nextHandle <= 0) g->nextHandle = 1;
            handle = g->nextHandle++;
            p.handle = handle;
            // The shortest limit wins: 5 x values with 3 y values give 3 points, and whatever
            // exceeds kMaxPlotPoints is cut off at the end.
            p.count = static_cast<int>(std::min({x.size(), y.size(), static_cast<size_t>(kMaxPlotPoints)}));
            std::copy_n(x.begin(), p.count, p.x.begin());
            std::copy_n(y.begin(), p.count, p.y.begin());
            p.colour = colour;
            p.width = width;
            // The slot may have held an excluded plot before, so the flag is reset for the new
            // one.
            p.snapExcluded = false;
            return true;
        }
        return false;
    });
    return handle;
}

bool UiModel::deleteGraphPlot(int panel, int graph, int plot)
{
    bool found = false;
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        // Without this test, a handle of 0 would match a free slot and be reported as deleted.
        if (plot <= 0) return false;
        for (Plot& p : g->plots) {
            if (p.handle != plot) continue;
            p.handle = 0;
            p.count = 0;
            // Cursors on it stay where they are, on no plot.
            for (GraphCursor& c : g->cursors) {
                if (c.plot == plot) {
                    c.plot = 0;
                    c.index = -1;
                }
            }
            found = true;
            return true;
        }
        return false;
    });
    return found;
}

// Changes the flag alone; a cursor already on the plot is not moved here.
void UiModel::setPlotSnapExcluded(int panel, int graph, int plot, bool excluded)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        for (Plot& p : g->plots) {
            if (p.handle != plot || plot <= 0) continue;
            if (p.snapExcluded == excluded) return false;
            p.snapExcluded = excluded;
            return true;
        }
        return false;
    });
}

int UiModel::plotCount(int panel, int graph) const
{
    std::lock_guard lock(impl_->mutex);
    const GraphState* g = impl_->graph(panel, graph);
    if (!g) return 0;
    return static_cast<int>(std::count_if(g->plots.begin(), g->plots.end(), [](const Plot& p) { return p.handle != 0; }));
}

std::optional<Plot> UiModel::plot(int panel, int graph, int handle) const
{
    std::lock_guard lock(impl_->mutex);
    const GraphState* g = impl_->graph(panel, graph);
    const Plot* p = g ? Impl::findPlot(*g, handle) : nullptr;
    if (!p) return std::nullopt;
    return *p;
}

// With a scaling other than Fixed, min and max are ignored and the stored limits stay as they are.
void UiModel::setXAxis(int panel, int graph, AxisScaling scaling, double min, double max)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        g->xScaling = scaling;
        if (scaling == AxisScaling::Fixed) {
            g->xMin = min;
            g->xMax = max;
        }
        return true;
    });
}

void UiModel::setYAxis(int panel, int graph, double min, double max)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        g->yMin = min;
        g->yMax = max;
        return true;
    });
}

void UiModel::setGraphColours(int panel, int graph, Rgb plotBackground, Rgb grid, Rgb third)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        g->plotBackground = plotBackground;
        g->grid = grid;
        g->third = third;
        return true;
    });
}

void UiModel::setCursorColour(int panel, int graph, int cursor, Rgb c)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        // Cursors are numbered from 1 while the array starts at 0: cursor 2 is cursors[1].
        if (cursor < 1 || cursor > 2) return false;
        g->cursors[cursor - 1].colour = c;
        return true;
    });
}

// Returns 0 on success, -1 for an unknown graph or a cursor other than 1 or 2, -2 for an unknown
// plot and -3 for an index outside it. A plot of 10 points takes 0 to 9. The cursor's mode is not
// looked at.
int UiModel::setCursorIndex(int panel, int graph, int cursor, int plot, int index)
{
    int result = -1;
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        if (cursor < 1 || cursor > 2) return false;
        const Plot* p = Impl::findPlot(*g, plot);
        if (!p) {
            result = -2;
            return false;
        }
        if (index < 0 || index >= p->count) {
            result = -3;
            return false;
        }
        GraphCursor& c = g->cursors[cursor - 1];
        c.plot = plot;
        c.index = index;
        c.x = p->x[index];
        c.y = p->y[index];
        result = 0;
        return true;
    });
    return result;
}

// An unknown graph or cursor gives a default point, which the caller can't tell from a real
// position with the same values.
CursorPoint UiModel::getCursor(int panel, int graph, int cursor) const
{
    std::lock_guard lock(impl_->mutex);
    const GraphState* g = impl_->graph(panel, graph);
    if (!g || cursor < 1 || cursor > 2) return {};
    return {g->cursors[cursor - 1].x, g->cursors[cursor - 1].y};
}

void UiModel::setCursorMode(int panel, int graph, int cursor, CursorMode mode)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        if (cursor < 1 || cursor > 2) return false;
        GraphCursor& c = g->cursors[cursor - 1];
        c.mode = mode;
        // Switching to snapping takes effect at once, starting from where the cursor stands,
        // without waiting for the next move.
        if (mode == CursorMode::SnapToPoint) Impl::snap(*g, c, c.x, c.y);
        return true;
    });
}

CursorMode UiModel::cursorMode(int panel, int graph, int cursor) const
{
    std::lock_guard lock(impl_->mutex);
    const GraphState* g = impl_->graph(panel, graph);
    if (!g || cursor < 1 || cursor > 2) return CursorMode::SnapToPoint;
    return g->cursors[cursor - 1].mode;
}

void UiModel::moveCursor(int panel, int graph, int cursor, double x, double y)
{
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        // NaN is unequal even to itself, so once stored it would make the comparison below report
        // a change on each later move.
        if (cursor < 1 || cursor > 2 || std::isnan(x) || std::isnan(y)) return false;
        GraphCursor& c = g->cursors[cursor - 1];
        // Snapping may end on the same point again; the old state is kept so that such a move
        // reports no change.
        GraphCursor before = c;
        if (c.mode == CursorMode::SnapToPoint) {
            Impl::snap(*g, c, x, y);
        } else {
            c.x = x;
            c.y = y;
            // A free cursor belongs to no plot, even when its position happens to match a point.
            c.plot = 0;
            c.index = -1;
        }
        return c.x != before.x || c.y != before.y || c.plot != before.plot || c.index != before.index;
    });
}

// Fills the caller's object, which can be reused between calls. On false, out is left untouched.
bool UiModel::copyGraph(int panel, int graph, GraphState& out) const
{
    std::lock_guard lock(impl_->mutex);
    const GraphState* g = impl_->graph(panel, graph);
    if (!g) return false;
    out = *g;
    return true;
}

uint64_t UiModel::graphRevision(int panel, int graph) const
{
    std::lock_guard lock(impl_->mutex);
    const GraphState* g = impl_->graph(panel, graph);
    return g ? g->revision : 0;
}

}  // namespace kelvaro
