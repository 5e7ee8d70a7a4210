/*
 * Carries operator actions to the program's handlers and gives readers copies of the model's
 * state. Handlers sit in three tables, for controls, panels and menus, indexed by the callback id
 * in the definition of the thing acted on. A dispatch checks the state and copies the handler
 * under the mutex, then calls it with the mutex released, so that a handler can itself read and
 * change the model. An event that finds no handler is dropped, so handlers have to be registered
 * before events arrive.
 */
#include "ui/ui_model.h"

#include "ui/ui_model_impl.h"

namespace kelvaro {

// Codes 0, then 3, then 5 leave 3: a first non-zero code stays. The revision moves even when the
// new code is refused.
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

// Empty until a quit is asked for. Code 0 is a real request, so test for a value, not for
// non-zero.
std::optional<int> UiModel::quitRequested() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->quit;
}

// Controls whose definitions share an id share this handler. An id beyond the table makes at()
// throw.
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

void UiModel::setAfterAction(std::function<void()> after) { impl_->afterAction = std::move(after); }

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

// A result of 0 can mean that the action was refused, that no handler is set, or that the handler
// itself returned 0.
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
    // Lives until the return below has finished the call, so its scope spans the whole handler.
    const Impl::Action running(*impl_);
    return handler(panel, control, UiEvent::Commit);
}

int UiModel::enter(int panel, int field)
{
    ControlHandler handler;
    int button = 0;
    {
        std::lock_guard lock(impl_->mutex);
        const ControlState* f = impl_->control(panel, field);
        if (!f || f->dimmed || !f->visible || impl_->panels[panel].dimmed) return 0;
        // The field names the button that Enter presses. With enterPresses 30, the handler of
        // control 30 runs and is told 30, not the field's number.
        button = f->def->enterPresses;
        const ControlState* b = impl_->control(panel, button);
        if (!b || !b->visible) return 0;
        handler = impl_->controlHandlers[static_cast<size_t>(b->def->callback)];
    }
    if (!handler) return 0;
    const Impl::Action running(*impl_);
    return handler(panel, button, UiEvent::Enter);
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
    const Impl::Action running(*impl_);
    return handler(panel, event);
}

void UiModel::menuSelected(int item)
{
    MenuHandler handler;
    {
        std::lock_guard lock(impl_->mutex);
        const MenuItemState* m = impl_->menuItem(item);
        if (!m || m->dimmed || m->def->kind != MenuItemKind::Item) return;
        // The menu bar is blocked together with PANEL; if PANEL is not loaded, this test blocks
        // nothing.
        if (const PanelState* ps = impl_->panel(PANEL); ps && ps->dimmed) return;
        handler = impl_->menuHandlers[static_cast<size_t>(m->def->callback)];
    }
    if (!handler) return;
    const Impl::Action running(*impl_);
    handler(MENUBAR, item, PANEL);
}

// Reads the counter without the mutex, so it does not wait for a thread that holds it.
int UiModel::callbacksRunning() const { return impl_->handlersRunning.load(); }

void UiModel::setObserver(std::function<void()> observer)
{
    // An empty function becomes a null pointer, so one null test tells whether there is an
    // observer.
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

// The copy stays as it was when later calls change the control; its def still points to the shared
// definition.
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
