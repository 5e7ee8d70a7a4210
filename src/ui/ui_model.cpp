/*
 * Builds the state of panels, controls and the menu bar from their definitions and gives the
 * program calls to read and change it. loadPanel and loadMenuBar come first, since the other calls
 * find things through the index tables these fill. Changes go through withPanel, withControl or
 * withMenuItem, whose lambda returns whether anything changed, so that setting the same value
 * again mostly counts as no change. Getters lock the mutex, look the thing up and return a neutral
 * value such as 0, false or an empty string when it is not found.
 */
#include "ui/ui_model.h"

#include "ui/ui_model_impl.h"

namespace kelvaro {

// The index tables hold positions in the state vectors. Since 0 is a valid position, -1 has to
// mark an id that has no entry.
UiModel::UiModel() : impl_(std::make_unique<Impl>())
{
    for (auto& row : impl_->index) row.fill(-1);
    impl_->menuIndex.fill(-1);
}

UiModel::~UiModel() = default;

// Returns the panel's id, or 0 when there is no definition. Loading a panel again starts from the
// definition, so texts, values, colours and list items set since are lost.
int UiModel::loadPanel(int panelId)
{
    const PanelDef* def = findPanelDef(panelId);
    if (!def) return 0;
    {
        std::lock_guard lock(impl_->mutex);
        PanelState& ps = impl_->panels[panelId];
        ps = PanelState{};
        // The state points into the definition rather than copying it, so the definition must
        // outlive the panel.
        ps.def = def;
        ps.loaded = true;
        ps.width = def->width;
        ps.height = def->height;
        impl_->index[panelId].fill(-1);
        // Room for the full number of controls is made beforehand, so the vector doesn't move its
        // elements while the loop adds them.
        ps.controls.reserve(def->controls.size());
        // Drops the graphs from an earlier load of this panel; otherwise the loop below would add
        // second entries for the same controls.
        std::erase_if(impl_->graphs, [&](const Impl::Graph& g) { return g.panel == panelId; });
        for (const ControlDef& cd : def->controls) {
            ControlState c;
            c.def = &cd;
            c.label = cd.label;
            c.text = cd.text;
            c.dimmed = cd.dimmed;
            c.visible = !cd.hidden;
            c.rect = cd.rect;
            // The limits are set before storeNumber is called, so that it finds them in place for
            // the starting value.
            c.minimum = cd.minimum;
            c.maximum = cd.maximum;
            if (cd.kind == ControlKind::Numeric) {
                Impl::storeNumber(c, cd.value);
            } else if (isIntegerValued(cd)) {
                c.integer = truncToInt(cd.value);
            } else if (cd.kind == ControlKind::ListBox) {
                // Nothing is selected while the list is empty; the first inserted item becomes the
                // selected one.
                c.listIndex = -1;
            }
            if (cd.kind == ControlKind::Graph) {
                Impl::Graph g;
                g.panel = panelId;
                g.control = cd.id;
                // A graph without a definition of its own is still added, with the default names,
                // limits and colours.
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
                // Starts above the model's present revision, not at a fixed number, so that a
                // reader who remembers an older graph sees a difference after a reload.
                g.state.revision = impl_->revision + 1;
                impl_->graphs.push_back(std::move(g));
            }
            // The position is taken before the push_back, when size() is the place the control is
            // about to get: the first control gets 0. A control with an id outside the table is
            // stored but gets no index entry.
            if (cd.id >= 0 && cd.id < kMaxControlId)
                impl_->index[panelId][cd.id] = static_cast<int16_t>(ps.controls.size());
            ps.controls.push_back(std::move(c));
        }
        for (ControlState& c : ps.controls) impl_->touch(panelId, c);
        // The two arrays list controls of the main panel, so loading another panel leaves them
        // alone. Clearing them first avoids double entries on a reload.
        if (panelId == PANEL) {
            for (auto& a : impl_->arrays) a.clear();
            for (const ControlDef& cd : def->controls) {
                if (cd.inBottom) impl_->arrays[BOTTOM].push_back(cd.id);
                if (cd.inRight) impl_->arrays[RIGHT].push_back(cd.id);
            }
        }
    }
    // Runs after the block above has released the mutex.
    impl_->notify();
    return panelId;
}

// The panel argument is ignored, as there is one menu bar, and the result is MENUBAR. Loading
// again puts names, shortcuts, check marks and dimming back to the definitions; handlers are kept
// elsewhere and stay.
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
            m.shortcut = d.shortcut;
            m.checked = d.checked;
            m.dimmed = d.dimmed;
            // As with controls, the position is noted just before the item is added at that place.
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

// The ids come in the order of the panel definition. Values other than BOTTOM and RIGHT give an
// empty span.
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

// Counts as a change even when the control is already the active one. The request counter lets a
// reader notice such a repeated request, which the control number alone would not show. The
// control's existence is not checked here.
void UiModel::setActiveControl(int panel, int control, bool selectText)
{
    impl_->withPanel(panel, [&](PanelState* ps) -> bool {
        ps->activeControl = control;
        ps->activeSelectsText = selectText;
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

// Works on numeric and other integer-valued controls; on the rest it does nothing.
void UiModel::setDouble(int panel, int control, double value)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        const ControlDef& d = *ctl->def;
        if (d.kind == ControlKind::Numeric) {
            double beforeN = ctl->number;
            int beforeI = ctl->integer;
            Impl::storeNumber(*ctl, value);
            // Compares what was stored, not what was asked for, so a request that ends in the same
            // stored value is no change.
            return beforeN != ctl->number || beforeI != ctl->integer;
        }
        if (isIntegerValued(d)) {
            int v = truncToInt(value);
            // Apart from command buttons, these controls hold 0 or 1: a value of 5 is stored as 1,
            // while a command button keeps 5.
            if (d.kind != ControlKind::CommandButton) v = v != 0 ? 1 : 0;
            if (v == ctl->integer) return false;
            ctl->integer = v;
            return true;
        }
        return false;
    });
}

// A double holds an int of 32 bits exactly, so the detour loses nothing.
void UiModel::setInt(int panel, int control, int value)
{
    setDouble(panel, control, static_cast<double>(value));
}

void UiModel::setText(int panel, int control, std::string_view text)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        // The kind is tested first, so a control that holds no text keeps what its definition gave
        // it.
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
            // Cuts down to half the limit, not just to the limit, so that a full box isn't trimmed
            // again on each append. With a limit of 1000, a text of 1100 bytes gives cut 600 and
            // keeps at most the last 500.
            size_t cut = ctl->text.size() - kMaxTextBoxBytes / 2;
            size_t nl = ctl->text.find('\n', cut);
            // Goes on to the next line start so that the box doesn't begin in the middle of a
            // line. If no newline follows the cut, the text is cut right there.
            ctl->text.erase(0, nl == std::string::npos ? cut : nl + 1);
        }
        return true;
    });
}

// A numeric control keeps an integer and a floating value; its definition decides which one
// counts.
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
    // For a list box the value is the selected position, or -1 when nothing is selected.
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
    // A named string lets the conditional below yield a reference. A temporary would force a copy
    // of the control's text on each call.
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

// Counts as a change even when the minimum is the same as before.
void UiModel::setNumericMinimum(int panel, int control, double minimum)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        // NaN is refused because comparisons with it are false, so the maximum could not be kept
        // in step.
        if (ctl->def->kind != ControlKind::Numeric || std::isnan(minimum)) return false;
        ctl->minimum = minimum;
        // Keeps the maximum from falling below the minimum: with a maximum of 10, a new minimum of
        // 20 moves both to 20.
        if (ctl->maximum < minimum) ctl->maximum = minimum;
        // Stores the present value once more, now that the new limits are in place.
        Impl::storeNumber(*ctl, ctl->def->integer ? ctl->integer : ctl->number);
        return true;
    });
}

// The control's kind is not tested: for one that isn't numeric, the result is the limit from its
// definition.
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

void UiModel::setHint(int panel, int control, std::string_view hint)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->hint == hint) return false;
        ctl->hint.assign(hint);
        return true;
    });
}

std::string UiModel::hint(int panel, int control) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    return c ? c->hint : std::string();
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

// An index that is negative or past the end appends; an index equal to the count does the same.
void UiModel::insertListItem(int panel, int control, int index, std::string_view label)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (ctl->def->kind != ControlKind::ListBox) return false;
        auto& items = ctl->items;
        size_t at = (index < 0 || static_cast<size_t>(index) > items.size()) ? items.size()
                                                                             : static_cast<size_t>(index);
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), ListItem{std::string(label), false, {}});
        // The first item put into an empty list becomes selected. Otherwise the selection follows
        // its item: with position 1 selected, inserting at 0 or 1 moves it to 2, and inserting at
        // 2 leaves it at 1.
        if (ctl->listIndex < 0) ctl->listIndex = 0;
        else if (static_cast<size_t>(ctl->listIndex) >= at && items.size() > 1) ++ctl->listIndex;
        return true;
    });
}

void UiModel::clearList(int panel, int control)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        // The control counts as changed unless it was already empty with nothing selected.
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
        // An index of -1 is refused too, so this call can't remove the selection; clearList does
        // that.
        if (index < 0 || static_cast<size_t>(index) >= ctl->items.size() || ctl->listIndex == index) return false;
        ctl->listIndex = index;
        return true;
    });
}

// The check mark belongs to the item and is independent of which item is selected.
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
    // The order matters: the range is tested before the item is touched, and a negative index is
    // out before the cast could turn it into a huge number.
    return c && index >= 0 && static_cast<size_t>(index) < c->items.size() && c->items[static_cast<size_t>(index)].checked;
}

// An empty result can mean an index out of range or an item with an empty label; listCount tells
// them apart.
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
    // Goes through copyInto even when there is no such item, so that the buffer is handled the
    // same way as for an empty label.
    if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return copyInto(empty, out);
    return copyInto(c->items[static_cast<size_t>(index)].label, out);
}

// The note goes with the item: it keeps its place beside the label when other items are inserted,
// and clearList removes it.
void UiModel::setListNote(int panel, int control, int index, std::string_view note)
{
    impl_->withControl(panel, control, [&](ControlState* ctl) -> bool {
        if (index < 0 || static_cast<size_t>(index) >= ctl->items.size()) return false;
        ListItem& item = ctl->items[static_cast<size_t>(index)];
        if (item.note == note) return false;
        item.note = note;
        return true;
    });
}

std::string UiModel::listNote(int panel, int control, int index) const
{
    std::lock_guard lock(impl_->mutex);
    const ControlState* c = impl_->control(panel, control);
    if (!c || index < 0 || static_cast<size_t>(index) >= c->items.size()) return {};
    return c->items[static_cast<size_t>(index)].note;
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

// Changes the shown name alone; the item is still found by its id.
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

void UiModel::setMenuShortcut(int item, std::string_view keys)
{
    impl_->withMenuItem(item, [&](MenuItemState* m) -> bool {
        // Shortcuts belong to plain items, so a call for another kind of menu entry changes
        // nothing.
        if (m->def->kind != MenuItemKind::Item || m->shortcut == keys) return false;
        m->shortcut.assign(keys);
        return true;
    });
}

std::string UiModel::menuShortcut(int item) const
{
    std::lock_guard lock(impl_->mutex);
    const MenuItemState* m = impl_->menuItem(item);
    return m ? m->shortcut : std::string();
}

}  // namespace kelvaro
