// The UI model's inside, shared by the files that define its operations (ui_model.cpp: panels,
// controls, lists and menus; ui_graph.cpp: plots, axes and cursors; ui_events.cpp: callbacks,
// the quit request and snapshots). Nothing outside the UI model includes it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/numeric.h"
#include "ui/ui_model.h"

namespace kelvaro {

inline constexpr int kMaxControlId = 128;
inline constexpr int kMaxMenuId = 128;
// The message log keeps its newest text; older lines go once it passes this size.
inline constexpr size_t kMaxTextBoxBytes = 256 * 1024;

inline bool isIntegerValued(const ControlDef& d)
{
    return d.kind == ControlKind::CheckBox || d.kind == ControlKind::CommandButton ||
           d.kind == ControlKind::Led || (d.kind == ControlKind::Numeric && d.integer);
}

inline bool isTextValued(ControlKind k)
{
    return k == ControlKind::String || k == ControlKind::TextMessage || k == ControlKind::TextBox;
}

inline size_t copyInto(const std::string& s, std::span<char> out)
{
    if (!out.empty()) {
        size_t n = std::min(s.size(), out.size() - 1);
        std::memcpy(out.data(), s.data(), n);
        out[n] = '\0';
    }
    return s.size();
}

struct UiModel::Impl {
    struct Graph {
        int panel = 0, control = 0;
        GraphState state;
    };

    mutable std::mutex mutex;
    std::array<PanelState, 3> panels{};                       // by panel id, 1 and 2
    std::array<std::array<int16_t, kMaxControlId>, 3> index{}; // control id -> position, -1 none
    std::array<std::vector<int>, 3> arrays{};                 // BOTTOM, RIGHT by array id
    std::vector<Graph> graphs;
    std::vector<MenuItemState> menu;
    std::array<int16_t, kMaxMenuId> menuIndex{};
    bool menuLoaded = false;
    std::optional<int> quit;
    uint64_t revision = 0;
    std::array<ControlHandler, static_cast<size_t>(CallbackId::Count)> controlHandlers{};
    std::array<PanelHandler, static_cast<size_t>(CallbackId::Count)> panelHandlers{};
    std::array<MenuHandler, static_cast<size_t>(CallbackId::Count)> menuHandlers{};
    std::shared_ptr<const std::function<void()>> observer;
    std::atomic<int> handlersRunning{0};

    // Counts a running handler for as long as it lives.
    // A handler running; the after-action hook runs once the outermost one has returned.
    struct Action {
        explicit Action(Impl& i) : impl(i) { ++impl.handlersRunning; }
        ~Action()
        {
            if (--impl.handlersRunning == 0 && impl.afterAction) impl.afterAction();
        }
        Action(const Action&) = delete;
        Action& operator=(const Action&) = delete;
        Impl& impl;
    };
    std::function<void()> afterAction;

    PanelState* panel(int id)
    {
        if (id < 1 || id > 2 || !panels[id].loaded) return nullptr;
        return &panels[id];
    }
    const PanelState* panel(int id) const { return const_cast<Impl*>(this)->panel(id); }

    ControlState* control(int p, int c)
    {
        PanelState* ps = panel(p);
        if (!ps || c < 0 || c >= kMaxControlId || index[p][c] < 0) return nullptr;
        return &ps->controls[index[p][c]];
    }
    const ControlState* control(int p, int c) const { return const_cast<Impl*>(this)->control(p, c); }

    MenuItemState* menuItem(int id)
    {
        if (!menuLoaded || id < 0 || id >= kMaxMenuId || menuIndex[id] < 0) return nullptr;
        return &menu[menuIndex[id]];
    }
    const MenuItemState* menuItem(int id) const { return const_cast<Impl*>(this)->menuItem(id); }

    GraphState* graph(int p, int c)
    {
        for (Graph& g : graphs)
            if (g.panel == p && g.control == c && panel(p)) return &g.state;
        return nullptr;
    }
    const GraphState* graph(int p, int c) const { return const_cast<Impl*>(this)->graph(p, c); }

    void touch(int p, ControlState& c)
    {
        c.revision = ++revision;
        panels[p].revision = revision;
    }
    void touchPanel(int p) { panels[p].revision = ++revision; }
    void touchGraph(GraphState& g) { g.revision = ++revision; }
    void touchMenu() { ++revision; }

    // Called with the lock released; takes its own reference to the observer so that one
    // installed or removed meanwhile is safe.
    void notify() const
    {
        std::shared_ptr<const std::function<void()>> o;
        {
            std::lock_guard lock(mutex);
            o = observer;
        }
        if (o && *o) (*o)();
    }

    // Runs f on the item under the lock; f returns whether anything changed. The observer
    // hears of a change after the lock is released.
    template <class F>
    void withControl(int p, int c, F&& f)
    {
        bool changed = false;
        {
            std::lock_guard lock(mutex);
            if (ControlState* ctl = control(p, c); ctl && f(ctl)) {
                touch(p, *ctl);
                changed = true;
            }
        }
        if (changed) notify();
    }

    template <class F>
    void withPanel(int p, F&& f)
    {
        bool changed = false;
        {
            std::lock_guard lock(mutex);
            if (PanelState* ps = panel(p); ps && f(ps)) {
                touchPanel(p);
                changed = true;
            }
        }
        if (changed) notify();
    }

    template <class F>
    void withMenuItem(int id, F&& f)
    {
        bool changed = false;
        {
            std::lock_guard lock(mutex);
            if (MenuItemState* m = menuItem(id); m && f(m)) {
                touchMenu();
                changed = true;
            }
        }
        if (changed) notify();
    }

    template <class F>
    void withGraph(int p, int c, F&& f)
    {
        bool changed = false;
        {
            std::lock_guard lock(mutex);
            if (GraphState* g = graph(p, c); g && f(g)) {
                touchGraph(*g);
                changed = true;
            }
        }
        if (changed) notify();
    }

    static void storeNumber(ControlState& c, double v)
    {
        if (std::isnan(v)) v = 0.0;
        v = std::clamp(v, c.minimum, c.maximum);
        if (c.def->integer) {
            c.integer = truncToInt(v);
            c.number = c.integer;
        } else {
            c.number = v;
        }
    }

    static const Plot* findPlot(const GraphState& g, int handle)
    {
        if (handle <= 0) return nullptr;
        for (const Plot& p : g.plots)
            if (p.handle == handle) return &p;
        return nullptr;
    }

    // The nearest sample to (x, y) among the plots that take part in snapping: the sample
    // nearest in x on each plot, and of those the one nearest on screen (axis-scaled).
    static bool snap(const GraphState& g, GraphCursor& cur, double x, double y)
    {
        double xSpan = g.xMax - g.xMin;
        if (g.xScaling == AxisScaling::Autoscale || !(xSpan > 0.0)) {
            double lo = 0.0, hi = 0.0;
            bool any = false;
            for (const Plot& p : g.plots) {
                if (p.handle == 0 || p.snapExcluded) continue;
                for (int i = 0; i < p.count; ++i) {
                    if (!any || p.x[i] < lo) lo = p.x[i];
                    if (!any || p.x[i] > hi) hi = p.x[i];
                    any = true;
                }
            }
            xSpan = hi - lo;
        }
        double ySpan = g.yMax - g.yMin;
        if (!(xSpan > 0.0)) xSpan = 1.0;
        if (!(ySpan > 0.0)) ySpan = 1.0;

        const Plot* best = nullptr;
        int bestIndex = -1;
        double bestDistance = 0.0;
        for (const Plot& p : g.plots) {
            if (p.handle == 0 || p.snapExcluded || p.count == 0) continue;
            int i = 0;
            double dxBest = std::fabs(p.x[0] - x);
            for (int k = 1; k < p.count; ++k) {
                double dx = std::fabs(p.x[k] - x);
                if (dx < dxBest) {
                    dxBest = dx;
                    i = k;
                }
            }
            double dx = (p.x[i] - x) / xSpan, dy = (p.y[i] - y) / ySpan;
            double d = dx * dx + dy * dy;
            if (!best || d < bestDistance) {
                best = &p;
                bestIndex = i;
                bestDistance = d;
            }
        }
        if (!best) return false;
        cur.plot = best->handle;
        cur.index = bestIndex;
        cur.x = best->x[bestIndex];
        cur.y = best->y[bestIndex];
        return true;
    }
};

}  // namespace kelvaro
