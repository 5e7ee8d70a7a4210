#include "ui/ui_model.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/numeric.h"

namespace kelvaro {

namespace {

constexpr int kMaxControlId = 128;
constexpr int kMaxMenuId = 64;
// The message log keeps its newest text; older lines go once it passes this size.
constexpr size_t kMaxTextBoxBytes = 256 * 1024;

bool isIntegerValued(const ControlDef& d)
{
    return d.kind == ControlKind::CheckBox || d.kind == ControlKind::CommandButton ||
           d.kind == ControlKind::Led || (d.kind == ControlKind::Numeric && d.integer);
}

bool isTextValued(ControlKind k)
{
    return k == ControlKind::String || k == ControlKind::TextMessage || k == ControlKind::TextBox;
}

size_t copyInto(const std::string& s, std::span<char> out)
{
    if (!out.empty()) {
        size_t n = std::min(s.size(), out.size() - 1);
        std::memcpy(out.data(), s.data(), n);
        out[n] = '\0';
    }
    return s.size();
}

}  // namespace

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
    struct Running {
        explicit Running(std::atomic<int>& n) : count(n) { ++count; }
        ~Running() { --count; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        std::atomic<int>& count;
    };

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

UiModel::UiModel() : impl_(std::make_unique<Impl>())
{
    for (auto& row : impl_->index) row.fill(-1);
    impl_->menuIndex.fill(-1);
}

UiModel::~UiModel() = default;

int UiModel::loadPanel(int panelId)
{
    const PanelDef* def = findPanelDef(panelId);
    if (!def) return 0;
    {
        std::lock_guard lock(impl_->mutex);
        PanelState& ps = impl_->panels[panelId];
        ps = PanelState{};
        ps.def = def;
        ps.loaded = true;
        ps.width = def->width;
        ps.height = def->height;
        impl_->index[panelId].fill(-1);
        ps.controls.reserve(def->controls.size());
        std::erase_if(impl_->graphs, [&](const Impl::Graph& g) { return g.panel == panelId; });
        for (const ControlDef& cd : def->controls) {
            ControlState c;
            c.def = &cd;
            c.label = cd.label;
            c.text = cd.text;
            c.dimmed = cd.dimmed;
            c.visible = !cd.hidden;
            c.rect = cd.rect;
            c.minimum = cd.minimum;
            c.maximum = cd.maximum;
            if (cd.kind == ControlKind::Numeric) {
                Impl::storeNumber(c, cd.value);
            } else if (isIntegerValued(cd)) {
                c.integer = truncToInt(cd.value);
            } else if (cd.kind == ControlKind::ListBox) {
                c.listIndex = -1;
            }
            if (cd.kind == ControlKind::Graph) {
                Impl::Graph g;
                g.panel = panelId;
                g.control = cd.id;
                if (const GraphDef* gd = findGraphDef(panelId, cd.id)) {
                    g.state.xName = gd->xName;
                    g.state.yName = gd->yName;
                    g.state.xMin = gd->xMin;
                    g.state.xMax = gd->xMax;
                    g.state.yMin = gd->yMin;
                    g.state.yMax = gd->yMax;
                    g.state.plotBackground = gd->plotBackground;
                    g.state.grid = gd->grid;
                    g.state.third = gd->third;
                    g.state.cursors[0].colour = gd->cursor1;
                    g.state.cursors[1].colour = gd->cursor2;
                }
                g.state.revision = impl_->revision + 1;
                impl_->graphs.push_back(std::move(g));
            }
            if (cd.id >= 0 && cd.id < kMaxControlId)
                impl_->index[panelId][cd.id] = static_cast<int16_t>(ps.controls.size());
            ps.controls.push_back(std::move(c));
        }
        for (ControlState& c : ps.controls) impl_->touch(panelId, c);
        if (panelId == PANEL) {
            for (auto& a : impl_->arrays) a.clear();
            for (const ControlDef& cd : def->controls) {
                if (cd.inBottom) impl_->arrays[BOTTOM].push_back(cd.id);
                if (cd.inRight) impl_->arrays[RIGHT].push_back(cd.id);
            }
        }
    }
    impl_->notify();
    return panelId;
}

int UiModel::loadMenuBar(int /*panel*/)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->menu.clear();
        impl_->menuIndex.fill(-1);
        for (const MenuItemDef& d : menuBarDef()) {
            MenuItemState m;
            m.def = &d;
            m.name = d.text;
            m.checked = d.checked;
            m.dimmed = d.dimmed;
            if (d.id >= 0 && d.id < kMaxMenuId) impl_->menuIndex[d.id] = static_cast<int16_t>(impl_->menu.size());
            impl_->menu.push_back(std::move(m));
        }
        impl_->menuLoaded = true;
        impl_->touchMenu();
    }
    impl_->notify();
    return MENUBAR;
}

void UiModel::displayPanel(int panel)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        if (ps->visible) return false;
        ps->visible = true;
        return true;
    });
}

void UiModel::hidePanel(int panel)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        if (!ps->visible) return false;
        ps->visible = false;
        return true;
    });
}

bool UiModel::isPanelLoaded(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->panel(panel) != nullptr;
}

std::span<const int> UiModel::controlArray(int arrayId) const
{
    std::lock_guard lock(impl_->mutex);
    if (arrayId != BOTTOM && arrayId != RIGHT) return {};
    return impl_->arrays[arrayId];
}

PanelSize UiModel::panelSize(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    return ps ? PanelSize{ps->width, ps->height} : PanelSize{};
}

void UiModel::setPanelSize(int panel, int width, int height)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        if (ps->width == width && ps->height == height) return false;
        ps->width = width;
        ps->height = height;
        return true;
    });
}

bool UiModel::isPanelVisible(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    return ps && ps->visible;
}

void UiModel::setPanelDimmed(int panel, bool dimmed)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        if (ps->dimmed == dimmed) return false;
        ps->dimmed = dimmed;
        return true;
    });
}

bool UiModel::isPanelDimmed(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    return ps && ps->dimmed;
}

void UiModel::setBusyCursor(int panel, bool busy)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        if (ps->busyCursor == busy) return false;
        ps->busyCursor = busy;
        return true;
    });
}

bool UiModel::busyCursor(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    return ps && ps->busyCursor;
}

void UiModel::setActiveControl(int panel, int control)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        ps->activeControl = control;
        ++ps->activeRequests;
        return true;
    });
}

int UiModel::activeControl(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    return ps ? ps->activeControl : 0;
}

void UiModel::setDouble(int panel, int control, double value)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        const ControlDef& d = *ctl->def;
        if (d.kind == ControlKind::Numeric) {
            double beforeN = ctl->number;
            int beforeI = ctl->integer;
            Impl::storeNumber(*ctl, value);
            return beforeN != ctl->number || beforeI != ctl->integer;
        }
        if (isIntegerValued(d)) {
            int v = truncToInt(value);
            if (d.kind != ControlKind::CommandButton) v = v != 0 ? 1 : 0;
            if (v == ctl->integer) return false;
            ctl->integer = v;
            return true;
        }
        return false;
    });
}

void UiModel::setInt(int panel, int control, int value)
{
    setDouble(panel, control, static_cast<double>(value));
}

void UiModel::setText(int panel, int control, std::string_view text)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (!isTextValued(ctl->def->kind) || ctl->text == text) return false;
        ctl->text.assign(text);
        return true;
    });
}

void UiModel::appendText(int panel, int control, std::string_view text)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (!isTextValued(ctl->def->kind) || text.empty()) return false;
        ctl->text.append(text);
        if (ctl->text.size() > kMaxTextBoxBytes) {
            size_t cut = ctl->text.size() - kMaxTextBoxBytes / 2;
            size_t nl = ctl->text.find('\n', cut);
            ctl->text.erase(0, nl == std::string::npos ? cut : nl + 1);
        }
        return true;
    });
}

double UiModel::getDouble(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    if (!c) return 0.0;
    if (c->def->kind == ControlKind::Numeric) return c->def->integer ? c->integer : c->number;
    return isIntegerValued(*c->def) ? c->integer : 0.0;
}

int UiModel::getInt(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    if (!c) return 0;
    if (c->def->kind == ControlKind::Numeric && !c->def->integer) return truncToInt(c->number);
    if (c->def->kind == ControlKind::ListBox) return c->listIndex;
    return isIntegerValued(*c->def) ? c->integer : 0;
}

std::string UiModel::getText(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->text : std::string();
}

size_t UiModel::copyText(int panel, int control, std::span<char> out) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    static const std::string empty;
    return copyInto(c ? c->text : empty, out);
}

void UiModel::setDimmed(int panel, int control, bool dimmed)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->dimmed == dimmed) return false;
        ctl->dimmed = dimmed;
        return true;
    });
}

bool UiModel::isDimmed(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c && c->dimmed;
}

void UiModel::setVisible(int panel, int control, bool visible)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->visible == visible) return false;
        ctl->visible = visible;
        return true;
    });
}

bool UiModel::isVisible(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c && c->visible;
}

Rect UiModel::rect(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->rect : Rect{};
}

void UiModel::setRect(int panel, int control, Rect r)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->rect == r) return false;
        ctl->rect = r;
        return true;
    });
}

void UiModel::setNumericMinimum(int panel, int control, double minimum)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->def->kind != ControlKind::Numeric || std::isnan(minimum)) return false;
        ctl->minimum = minimum;
        if (ctl->maximum < minimum) ctl->maximum = minimum;
        Impl::storeNumber(*ctl, ctl->def->integer ? ctl->integer : ctl->number);
        return true;
    });
}

double UiModel::numericMinimum(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->minimum : 0.0;
}

double UiModel::numericMaximum(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->maximum : 0.0;
}

void UiModel::setLabel(int panel, int control, std::string_view label)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->label == label) return false;
        ctl->label.assign(label);
        return true;
    });
}

std::string UiModel::label(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->label : std::string();
}

size_t UiModel::copyLabel(int panel, int control, std::span<char> out) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    static const std::string empty;
    return copyInto(c ? c->label : empty, out);
}

void UiModel::setTextColour(int panel, int control, Rgb c)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->textColour == c) return false;
        ctl->textColour = c;
        return true;
    });
}

void UiModel::setTextBackground(int panel, int control, Rgb c)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->textBackground == c) return false;
        ctl->textBackground = c;
        return true;
    });
}

Rgb UiModel::textBackground(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* ctl = impl_->control(panel, control);
    return ctl ? ctl->textBackground : Rgb{};
}

void UiModel::setButtonColour(int panel, int control, Rgb c)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->buttonColour == c) return false;
        ctl->buttonColour = c;
        return true;
    });
}

Rgb UiModel::buttonColour(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* ctl = impl_->control(panel, control);
    return ctl ? ctl->buttonColour : Rgb{};
}

void UiModel::setFrameColour(int panel, int control, Rgb c)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->frameColour == c) return false;
        ctl->frameColour = c;
        return true;
    });
}

Rgb UiModel::frameColour(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* ctl = impl_->control(panel, control);
    return ctl ? ctl->frameColour : Rgb{};
}

void UiModel::insertListItem(int panel, int control, int index, std::string_view label)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->def->kind != ControlKind::ListBox) return false;
        auto& items = ctl->items;
        size_t at = (index < 0 || static_cast<size_t>(index) > items.size()) ? items.size()
                                                                             : static_cast<size_t>(index);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), ListItem{std::string(label), false});
        if (ctl->listIndex < 0) ctl->listIndex = 0;
        else if (static_cast<size_t>(ctl->listIndex) >= at && items.size() > 1) ++ctl->listIndex;
        return true;
    });
}

void UiModel::clearList(int panel, int control)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->def->kind != ControlKind::ListBox || (ctl->items.empty() && ctl->listIndex == -1)) return false;
        ctl->items.clear();
        ctl->listIndex = -1;
        return true;
    });
}

int UiModel::listCount(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? static_cast<int>(c->items.size()) : 0;
}

int UiModel::listIndex(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->listIndex : -1;
}

void UiModel::setListIndex(int panel, int control, int index)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (index < 0 || static_cast<size_t>(index) >= ctl->items.size() || ctl->listIndex == index) return false;
        ctl->listIndex = index;
        return true;
    });
}

void UiModel::setListChecked(int panel, int control, int index, bool checked)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (index < 0 || static_cast<size_t>(index) >= ctl->items.size()) return false;
        ListItem& item = ctl->items[static_cast<size_t>(index)];
        if (item.checked == checked) return false;
        item.checked = checked;
        return true;
    });
}

bool UiModel::isListChecked(int panel, int control, int index) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c && index >= 0 && static_cast<size_t>(index) < c->items.size() && c->items[static_cast<size_t>(index)].checked;
}

std::string UiModel::listLabel(int panel, int control, int index) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return {};
    return c->items[static_cast<size_t>(index)].label;
}

size_t UiModel::copyListLabel(int panel, int control, int index, std::span<char> out) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    static const std::string empty;
    if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return copyInto(empty, out);
    return copyInto(c->items[static_cast<size_t>(index)].label, out);
}

void UiModel::setMenuChecked(int item, bool checked)
{
    impl_->withMenuItem(item, [&](MenuItemState* m) -> bool {
        if (m->checked == checked) return false;
        m->checked = checked;
        return true;
    });
}

bool UiModel::isMenuChecked(int item) const
{
    std::lock_guard lock(impl_->mutex);
    const MenuItemState* m = impl_->menuItem(item);
    return m && m->checked;
}

void UiModel::setMenuDimmed(int item, bool dimmed)
{
    impl_->withMenuItem(item, [&](MenuItemState* m) -> bool {
        if (m->dimmed == dimmed) return false;
        m->dimmed = dimmed;
        return true;
    });
}

bool UiModel::isMenuDimmed(int item) const
{
    std::lock_guard lock(impl_->mutex);
    const MenuItemState* m = impl_->menuItem(item);
    return m && m->dimmed;
}

void UiModel::setMenuItemName(int item, std::string_view name)
{
    impl_->withMenuItem(item, [&](MenuItemState* m) -> bool {
        if (m->name == name) return false;
        m->name.assign(name);
        return true;
    });
}

std::string UiModel::menuItemName(int item) const
{
    std::lock_guard lock(impl_->mutex);
    const MenuItemState* m = impl_->menuItem(item);
    return m ? m->name : std::string();
}

int UiModel::plotXY(int panel, int graph, std::span<const double> x, std::span<const double> y, Rgb colour,
                    LineWidth width)
{
    int handle = 0;
    impl_->withGraph(panel, graph, [&](GraphState* g) -> bool {
        for (Plot& p : g->plots) {
            if (p.handle != 0) continue;
            if (g->nextHandle <= 0) g->nextHandle = 1;
            handle = g->nextHandle++;
            p.handle = handle;
            p.count = static_cast<int>(std::min({x.size(), y.size(), static_cast<size_t>(kMaxPlotPoints)}));
            std::copy_n(x.begin(), p.count, p.x.begin());
            std::copy_n(y.begin(), p.count, p.y.begin());
            p.colour = colour;
            p.width = width;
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
        if (cursor < 1 || cursor > 2) return false;
        g->cursors[cursor - 1].colour = c;
        return true;
    });
}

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
        if (cursor < 1 || cursor > 2 || std::isnan(x) || std::isnan(y)) return false;
        GraphCursor& c = g->cursors[cursor - 1];
        GraphCursor before = c;
        if (c.mode == CursorMode::SnapToPoint) {
            Impl::snap(*g, c, x, y);
        } else {
            c.x = x;
            c.y = y;
            c.plot = 0;
            c.index = -1;
        }
        return c.x != before.x || c.y != before.y || c.plot != before.plot || c.index != before.index;
    });
}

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

void UiModel::quitUserInterface(int code)
{
    {
        std::lock_guard lock(impl_->mutex);
        // A fatal ending (non-zero) is not turned into a normal one by a later request.
        if (!impl_->quit || *impl_->quit == 0) impl_->quit = code;
        ++impl_->revision;
    }
    impl_->notify();
}

std::optional<int> UiModel::quitRequested() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->quit;
}

void UiModel::setControlHandler(CallbackId id, ControlHandler handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->controlHandlers.at(static_cast<size_t>(id)) = std::move(handler);
}

void UiModel::setPanelHandler(CallbackId id, PanelHandler handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->panelHandlers.at(static_cast<size_t>(id)) = std::move(handler);
}

void UiModel::setMenuHandler(CallbackId id, MenuHandler handler)
{
    std::lock_guard lock(impl_->mutex);
    impl_->menuHandlers.at(static_cast<size_t>(id)) = std::move(handler);
}

bool UiModel::hasHandler(CallbackId id) const
{
    std::lock_guard lock(impl_->mutex);
    const size_t i = static_cast<size_t>(id);
    return impl_->controlHandlers.at(i) || impl_->panelHandlers.at(i) || impl_->menuHandlers.at(i);
}

int UiModel::commit(int panel, int control)
{
    ControlHandler handler;
    {
        std::lock_guard lock(impl_->mutex);
        const ControlState* c = impl_->control(panel, control);
        // A dimmed or hidden control, or one on a dimmed panel, takes no operator action,
        // also when the click was on its way while the program dimmed it.
        if (!c || c->dimmed || !c->visible || impl_->panels[panel].dimmed) return 0;
        handler = impl_->controlHandlers[static_cast<size_t>(c->def->callback)];
    }
    if (!handler) return 0;
    const Impl::Running running(impl_->handlersRunning);
    return handler(panel, control, UiEvent::Commit);
}

int UiModel::panelEvent(int panel, UiEvent event)
{
    PanelHandler handler;
    {
        std::lock_guard lock(impl_->mutex);
        const PanelState* ps = impl_->panel(panel);
        if (!ps) return 0;
        handler = impl_->panelHandlers[static_cast<size_t>(ps->def->callback)];
    }
    if (!handler) return 0;
    const Impl::Running running(impl_->handlersRunning);
    return handler(panel, event);
}

void UiModel::menuSelected(int item)
{
    MenuHandler handler;
    {
        std::lock_guard lock(impl_->mutex);
        const MenuItemState* m = impl_->menuItem(item);
        if (!m || m->dimmed || m->def->kind != MenuItemKind::Item) return;
        if (const PanelState* ps = impl_->panel(PANEL); ps && ps->dimmed) return;
        handler = impl_->menuHandlers[static_cast<size_t>(m->def->callback)];
    }
    if (!handler) return;
    const Impl::Running running(impl_->handlersRunning);
    handler(MENUBAR, item, PANEL);
}

int UiModel::callbacksRunning() const { return impl_->handlersRunning.load(); }

void UiModel::setObserver(std::function<void()> observer)
{
    auto o = observer ? std::make_shared<const std::function<void()>>(std::move(observer)) : nullptr;
    std::lock_guard lock(impl_->mutex);
    impl_->observer = std::move(o);
}

uint64_t UiModel::panelRevision(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    return ps ? ps->revision : 0;
}

uint64_t UiModel::revision() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->revision;
}

std::optional<ControlState> UiModel::snapshotControl(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    if (!c) return std::nullopt;
    return *c;
}

std::optional<PanelState> UiModel::snapshotPanel(int panel) const
{
    std::lock_guard lock(impl_->mutex);
    const PanelState* ps = impl_->panel(panel);
    if (!ps) return std::nullopt;
    return *ps;
}

std::vector<MenuItemState> UiModel::snapshotMenuBar() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->menu;
}

bool UiModel::isMenuBarLoaded() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->menuLoaded;
}

}  // namespace kelvaro
