#include "ui/qt/qt_panel_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ui/qt/qt_busy_cursor.h"
#include "ui/qt/qt_graph_view.h"
#include "ui/qt/qt_led.h"
#include "ui/qt/qt_look.h"

namespace kelvaro {

namespace {

constexpr double kLargeRange = 1e12;       // what an unlimited numeric can hold on screen
constexpr int kAboveLabelHeight = 18;

// A list item as shown: its label, then its note after a gap ("DIFF100   PASS").
QString listItemText(const ListItem& item)
{
    QString text = toQString(item.label);
    if (!item.note.empty()) text += QStringLiteral("   ") + toQString(item.note);
    return text;
}
constexpr int kLeftLabelWidth = 132;
constexpr int kLeftLabelGap = 4;

// A number field. Arrow steps are edits the operator makes in one go, so they report at once;
// the wheel only acts on the field that has the focus, so scrolling past a field leaves it be.
class NumericField final : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    std::function<void()> onStep;

    // The operator has typed into the field and not finished yet.
    bool beingEdited() const { return hasFocus() && lineEdit()->isModified(); }

    void stepBy(int steps) override
    {
        QDoubleSpinBox::stepBy(steps);
        if (onStep) onStep();
    }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (!hasFocus()) {
            event->ignore();
            return;
        }
        QDoubleSpinBox::wheelEvent(event);
    }
};

// One of the keys, pressed with no modifier (the keypad's Enter carries the keypad's).
bool isPlainKey(const QKeyEvent& event, std::initializer_list<int> keys)
{
    if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    return std::find(keys.begin(), keys.end(), event.key()) != keys.end();
}

// A command button that Enter presses as Space does when it has the focus (a held key presses
// it once), and whose pointer presses the panel may refuse.
class ViewButton final : public QPushButton {
public:
    using QPushButton::QPushButton;
    std::function<bool(QPoint)> onPointerPress;   // the point in the button; false: ignored

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!isPlainKey(*event, {Qt::Key_Return, Qt::Key_Enter})) {
            QPushButton::keyPressEvent(event);
            return;
        }
        event->accept();
        if (!event->isAutoRepeat()) click();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && onPointerPress && !onPointerPress(event->position().toPoint())) {
            event->accept();
            return;
        }
        QPushButton::mousePressEvent(event);
    }
};

bool isReadout(const ControlDef& d)
{
    return (d.look == Look::Readout || d.look == Look::BigReadout) && d.callback == CallbackId::None;
}

// Sets a colour role for the enabled states and a faded one for the disabled state.
void setRole(QPalette& pal, QPalette::ColorRole role, const QColor& c, const QColor& fadeTowards)
{
    pal.setColor(QPalette::Active, role, c);
    pal.setColor(QPalette::Inactive, role, c);
    pal.setColor(QPalette::Disabled, role, mix(c, fadeTowards, 0.55));
}

QString buttonText(const std::string& label)
{
    return toQString(label).trimmed();
}

int clampPixels(double v, int lo, int hi)
{
    return std::clamp(static_cast<int>(std::lround(v)), lo, hi);
}

// The verdict's text as large as its box allows: a share of its height, and narrower when a
// long word (MEASURING) would not fit across it.
void fitIndicatorFont(QPushButton& b, const QRect& box)
{
    QFont font = b.font();
    int pixels = std::max(12, static_cast<int>(box.height() * kIndicatorTextShare));
    font.setPixelSize(pixels);
    const int room = box.width() - 12;
    const int advance = QFontMetrics(font).horizontalAdvance(b.text());
    if (advance > room && advance > 0) pixels = std::max(12, pixels * room / advance);
    font.setPixelSize(pixels);
    if (font != b.font()) b.setFont(font);
}

// A name in large type: a share of its box's height, smaller when it would not fit across.
void fitHeadingFont(QLabel& l, const QRect& box)
{
    QFont font = l.font();
    int pixels = std::max(11, static_cast<int>(box.height() * kIndicatorTextShare));
    font.setPixelSize(pixels);
    const int room = box.width() - 4;
    const int advance = QFontMetrics(font).horizontalAdvance(l.text());
    if (advance > room && advance > 0) pixels = std::max(11, pixels * room / advance);
    font.setPixelSize(pixels);
    if (font != l.font()) l.setFont(font);
}

}  // namespace

QtPanelView::QtPanelView(UiModel& model, const PanelState& state, QWidget* parent)
    : QWidget(parent), model_(model), panel_(state.def->id), def_(state.def)
{
    elapsed_.start();
    msNow_ = [this] { return static_cast<int64_t>(elapsed_.elapsed()); };
    setObjectName(QString::fromUtf8(def_->constant));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, toQColor(def_->background));
    setPalette(pal);
    resize(state.width, state.height);

    entries_.reserve(state.controls.size());
    for (const ControlState& s : state.controls) {
        Entry e;
        e.def = s.def;
        e.body = createBody(*s.def);
        e.body->setObjectName(QString::fromUtf8(s.def->constant));
        if (s.def->labelAt != LabelPlacement::None) {
            e.label = new QLabel(this);
            e.label->setObjectName(QString::fromUtf8(s.def->constant) + QStringLiteral("_label"));
            e.label->setTextFormat(Qt::PlainText);
            e.label->setAlignment(s.def->labelAt == LabelPlacement::Above
                                      ? Qt::AlignLeft | Qt::AlignBottom
                                      : Qt::AlignRight | Qt::AlignVCenter);
        }
        byId_[s.def->id] = entries_.size();
        entries_.push_back(std::move(e));
    }
    // Framed boxes stand behind everything else, in creation order among themselves.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->def->kind == ControlKind::Decoration) it->body->lower();
    orderTabs();
    sync(state);
}

void QtPanelView::orderTabs()
{
    for (const Entry& e : entries_) {
        if (e.def->kind != ControlKind::String || e.def->enterPresses == 0) continue;
        if (QWidget* button = controlWidget(e.def->enterPresses)) QWidget::setTabOrder(e.body, button);
    }
}

void QtPanelView::keyPressEvent(QKeyEvent* event)
{
    int button = 0;
    if (isPlainKey(*event, {Qt::Key_Return, Qt::Key_Enter})) button = def_->enterButton;
    else if (isPlainKey(*event, {Qt::Key_Escape})) button = def_->escapeButton;
    if (button == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) pressIfUsable(button);
}

void QtPanelView::pressIfUsable(int control)
{
    QWidget* w = controlWidget(control);
    if (w && w->isEnabled() && w->isVisibleTo(this)) buttonClicked(control);
}

bool QtPanelView::mouseClicked(int control, QPoint at)
{
    const auto it = byId_.find(control);
    if (it == byId_.end()) return true;
    const Entry& e = entries_[it->second];
    if (msNow_() < e.ignoreClicksUntil) return false;
    lastClick_ = e.body->mapTo(this, at);
    return true;
}

void QtPanelView::guardIfAppearedUnderClick(Entry& e, const ControlState& s)
{
    if (e.def->kind != ControlKind::CommandButton || !e.everDrawn || e.shown.visible || !s.visible) return;
    if (lastClick_ && e.body->geometry().contains(*lastClick_)) e.ignoreClicksUntil = msNow_() + kAppearedGuardMs;
}

QWidget* QtPanelView::controlWidget(int control) const
{
    const auto it = byId_.find(control);
    return it == byId_.end() ? nullptr : entries_[it->second].body;
}

QWidget* QtPanelView::createBody(const ControlDef& d)
{
    const int id = d.id;
    switch (d.kind) {
    case ControlKind::Numeric: {
        auto* f = new NumericField(this);
        f->setLocale(QLocale::c());
        f->setDecimals(d.integer ? 0 : d.decimals);
        f->setSingleStep(d.increment);
        f->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        f->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        f->setKeyboardTracking(false);
        f->setFocusPolicy(Qt::StrongFocus);
        f->setAccelerated(true);
        if (isReadout(d)) {
            f->setReadOnly(true);
            f->setButtonSymbols(QAbstractSpinBox::NoButtons);
            f->setFocusPolicy(Qt::NoFocus);
        } else if (d.rect.width < 56 || d.minimum <= -kUnlimited || d.maximum >= kUnlimited) {
            // Arrows only where there is room and a range to step through; an unlimited
            // number is typed.
            f->setButtonSymbols(QAbstractSpinBox::NoButtons);
        }
        if (d.look == Look::BigReadout) {
            QFont font = panelFont(9.0, true);
            font.setPixelSize(clampPixels(d.rect.height * 0.62, 12, 48));
            f->setFont(font);
        }
        connect(f, &QAbstractSpinBox::editingFinished, this, [this, id] { numericEdited(id); });
        f->onStep = [this, id] { numericEdited(id); };
        return f;
    }
    case ControlKind::String: {
        auto* f = new QLineEdit(this);
        if (d.maxLength > 0) f->setMaxLength(d.maxLength);
        if (isReadout(d)) {
            f->setReadOnly(true);
            f->setFocusPolicy(Qt::ClickFocus);
            f->setFont(fixedFont(8.5));
        }
        // Only an edit goes into the model: Return emits this after returnPressed, when the
        // program may have replaced the text already (a refused scan is emptied).
        connect(f, &QLineEdit::editingFinished, this, [this, id, f] {
            if (f->isModified()) stringEdited(id);
        });
        // The field's text goes into the model first: the window may not be the active one (a
        // scanner types into whatever has the focus), and then no field counts as focused. The
        // Enter goes to the program whether or not its button can be pressed now: a scan is
        // never dropped without a word.
        if (d.enterPresses != 0)
            connect(f, &QLineEdit::returnPressed, this, [this, id] {
                stringEdited(id);
                const BusyCursor busy;
                model_.enter(panel_, id);
            });
        return f;
    }
    case ControlKind::TextMessage: {
        auto* l = new QLabel(this);
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QFont font = panelFont();
        switch (d.look) {
        case Look::Caption: font.setBold(true); break;
        case Look::Small:
        case Look::Hidden: font.setPointSizeF(8.0); break;
        case Look::Error: font.setBold(true); break;
        case Look::Note:
            font.setPointSizeF(8.0);
            l->setWordWrap(true);
            l->setAlignment(Qt::AlignRight | Qt::AlignTop);
            break;
        case Look::Heading:
            // Its right end stands beside the verdict.
            font.setBold(true);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        case Look::Symbol:
            font.setPixelSize(clampPixels(d.rect.height * 0.72, 11, 48));
            l->setAlignment(Qt::AlignCenter);
            break;
        default: break;
        }
        l->setFont(font);
        return l;
    }
    case ControlKind::TextBox: {
        auto* t = new QPlainTextEdit(this);
        t->setReadOnly(true);
        t->setFont(fixedFont(8.0));
        t->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        t->setFocusPolicy(Qt::ClickFocus);
        t->setFrameShape(QFrame::StyledPanel);
        t->document()->setDocumentMargin(3);
        return t;
    }
    case ControlKind::CheckBox: {
        auto* c = new QCheckBox(this);
        connect(c, &QCheckBox::clicked, this, [this, id](bool checked) { checkBoxClicked(id, checked); });
        return c;
    }
    case ControlKind::CommandButton: {
        auto* b = new ViewButton(this);
        b->onPointerPress = [this, id](QPoint at) { return mouseClicked(id, at); };
        b->setAutoDefault(false);
        b->setFocusPolicy(Qt::TabFocus);
        if (d.look == Look::Indicator) {
            QFont font = panelFont(9.0, true);
            font.setLetterSpacing(QFont::PercentageSpacing, 104);
            b->setFont(font);
            // The indicator shows a verdict; it takes no clicks.
            b->setFocusPolicy(Qt::NoFocus);
            b->setAttribute(Qt::WA_TransparentForMouseEvents);
        } else if (d.look == Look::Primary) {
            QFont font = panelFont(9.0, true);
            font.setPixelSize(clampPixels(d.rect.height * 0.3, 12, 18));
            b->setFont(font);
        }
        connect(b, &QPushButton::clicked, this, [this, id] { buttonClicked(id); });
        return b;
    }
    case ControlKind::Graph: {
        auto* g = new QtGraphView(model_, panel_, id, this);
        graphs_.push_back(g);
        return g;
    }
    case ControlKind::ListBox: {
        auto* l = new QListWidget(this);
        l->setSelectionMode(QAbstractItemView::SingleSelection);
        l->setUniformItemSizes(true);
        connect(l, &QListWidget::currentRowChanged, this, [this, id](int row) { listRowChanged(id, row); });
        return l;
    }
    case ControlKind::Led:
        return new QtLed(this);
    case ControlKind::Decoration: {
        auto* f = new QFrame(this);
        f->setAttribute(Qt::WA_StyledBackground);
        return f;
    }
    case ControlKind::Splitter: {
        auto* f = new QFrame(this);
        f->setFrameShape(d.rect.width >= d.rect.height ? QFrame::HLine : QFrame::VLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    }
    }
    return new QWidget(this);
}

void QtPanelView::sync(const PanelState& state)
{
    if (width() != state.width || height() != state.height) resize(state.width, state.height);
    bool textsMoved = false;
    for (const ControlState& s : state.controls) {
        const auto it = byId_.find(s.def->id);
        if (it == byId_.end()) continue;
        Entry& e = entries_[it->second];
        if (e.everDrawn && e.drawn == s.revision) continue;
        apply(e, s);
        e.drawn = s.revision;
        e.everDrawn = true;
        textsMoved = textsMoved || e.def->kind == ControlKind::TextMessage;
    }
    if (textsMoved) layoutCaptions();
    for (QtGraphView* g : graphs_) g->sync();
}

void QtPanelView::layoutCaptions()
{
    auto isCaption = [](const Entry& e) {
        return e.def->kind == ControlKind::TextMessage && e.def->look == Look::Caption;
    };
    auto isSymbol = [](const Entry& e) {
        return e.def->kind == ControlKind::TextMessage && e.def->look == Look::Symbol;
    };
    auto rectOf = [](const Entry& e) {
        const Rect& r = e.shown.rect;
        return QRect(r.left, r.top, r.width, r.height);
    };

    // Each caption gets the largest size (9 pt down to 7 pt) at which it fits its own box, or
    // the room up to the next control on its right; captions of one row share the smallest.
    std::unordered_map<int, double> rowSize;
    std::vector<std::pair<Entry*, double>> fitted;
    for (Entry& e : entries_) {
        if (!isCaption(e)) continue;
        const QRect box = rectOf(e);
        int room = std::max(box.width(), width() - box.left());
        for (const Entry& other : entries_) {
            const QRect o = rectOf(other);
            if (&other == &e || !other.shown.visible || isSymbol(other) || o.left() <= box.left()) continue;
            if (o.bottom() < box.top() || o.top() > box.bottom()) continue;
            room = std::min(room, std::max(box.width(), o.left() - box.left() - 2));
        }
        const QString text = static_cast<QLabel*>(e.body)->text();
        double size = 9.0;
        for (; size > 7.0; size -= 0.5)
            if (QFontMetrics(panelFont(size, true)).horizontalAdvance(text) <= room) break;
        fitted.emplace_back(&e, size);
        auto [it, added] = rowSize.try_emplace(box.top(), size);
        if (!added) it->second = std::min(it->second, size);
    }
    for (auto& [e, size] : fitted) {
        const QFont font = panelFont(rowSize[e->shown.rect.top], true);
        if (e->body->font() != font) e->body->setFont(font);
        applyGeometry(*e, e->shown);
    }

    // A sign standing inside a caption goes into the caption's run of spaces, in its font.
    for (Entry& sign : entries_) {
        if (!isSymbol(sign)) continue;
        const QRect box = rectOf(sign);
        for (const auto& [caption, size] : fitted) {
            const QLabel* label = static_cast<QLabel*>(caption->body);
            const QString text = label->text();
            const qsizetype gap = text.indexOf(QStringLiteral("  "));
            if (gap < 0 || !rectOf(*caption).contains(box.center())) continue;
            qsizetype end = gap;
            while (end < text.size() && text[end] == QLatin1Char(' ')) ++end;
            const QFontMetrics fm(label->font());
            const int centre = label->x() + (fm.horizontalAdvance(text.left(gap)) + fm.horizontalAdvance(text.left(end))) / 2;
            sign.body->setFont(label->font());
            sign.body->setGeometry(centre - box.width() / 2, box.top(), box.width(), box.height());
            break;
        }
    }
}

void QtPanelView::syncGraphs()
{
    for (QtGraphView* g : graphs_) g->sync();
}

void QtPanelView::setBusy(bool busy)
{
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy) setCursor(Qt::WaitCursor);
    else unsetCursor();
    for (QtGraphView* g : graphs_) g->setBusy(busy);
}

void QtPanelView::apply(Entry& e, const ControlState& s)
{
    // Setting values must not look like the operator's edits.
    const QSignalBlocker blockBody(e.body);
    applyColours(e, s);
    applyValue(e, s);
    applyGeometry(e, s);
    guardIfAppearedUnderClick(e, s);
    e.body->setEnabled(!s.dimmed);
    e.body->setVisible(s.visible);
    if (e.label) {
        e.label->setEnabled(!s.dimmed);
        e.label->setVisible(s.visible && !s.label.empty());
    }
    e.shown = s;
    e.shown.items.clear();                  // kept in the widget; no need for a second copy
    e.shown.text.clear();
}

void QtPanelView::applyGeometry(Entry& e, const ControlState& s)
{
    const Rect& r = s.rect;
    QRect body(r.left, r.top, std::max(r.width, 1), std::max(r.height, 1));
    const ControlKind kind = e.def->kind;
    // Text and check boxes grow to their text, as a label does, so nothing is cut off.
    const bool heading = e.def->look == Look::Heading;
    const bool fixedText = e.def->look == Look::Symbol || e.def->look == Look::Note || heading;
    if ((kind == ControlKind::TextMessage && !fixedText) || kind == ControlKind::CheckBox)
        body.setWidth(std::max(body.width(), e.body->sizeHint().width()));
    e.body->setGeometry(body);
    if (e.def->look == Look::Indicator) fitIndicatorFont(*static_cast<QPushButton*>(e.body), body);
    if (heading) fitHeadingFont(*static_cast<QLabel*>(e.body), body);

    if (!e.label) return;
    const QFontMetrics fm(e.label->font());
    const int textWidth = fm.horizontalAdvance(e.label->text()) + 4;
    if (e.def->labelAt == LabelPlacement::Above) {
        e.label->setGeometry(r.left, r.top - kAboveLabelHeight, std::max(r.width, textWidth), kAboveLabelHeight - 2);
    } else {
        const int right = r.left - kLeftLabelGap;
        const int width = std::max(kLeftLabelWidth, textWidth);
        const int left = std::max(0, right - width);
        e.label->setGeometry(left, r.top, right - left, std::max(r.height, 1));
    }
}

void QtPanelView::applyValue(Entry& e, const ControlState& s)
{
    const ControlDef& d = *e.def;
    if (e.label) e.label->setText(toQString(s.label));
    switch (d.kind) {
    case ControlKind::Numeric: {
        auto* f = static_cast<NumericField*>(e.body);
        const double lo = std::clamp(s.minimum, -kLargeRange, kLargeRange);
        const double hi = std::clamp(s.maximum, lo, kLargeRange);
        if (f->minimum() != lo || f->maximum() != hi) f->setRange(lo, hi);
        if (!f->beingEdited()) f->setValue(d.integer ? s.integer : s.number);
        break;
    }
    case ControlKind::String: {
        auto* f = static_cast<QLineEdit*>(e.body);
        const QString text = toQString(s.text);
        if (f->text() != text && !(f->hasFocus() && f->isModified())) f->setText(text);
        if (const QString hint = toQString(s.hint); f->placeholderText() != hint) f->setPlaceholderText(hint);
        break;
    }
    case ControlKind::TextMessage: {
        // A message line ends in a line break (the session panel's error line does): shown, it
        // would add an empty second line and push the text out of a one-line label.
        std::string_view text = s.text;
        while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        static_cast<QLabel*>(e.body)->setText(toQString(text));
        break;
    }
    case ControlKind::TextBox: {
        auto* t = static_cast<QPlainTextEdit*>(e.body);
        auto clean = [](std::string_view v) {
            QString q = toQString(v);
            q.remove(QLatin1Char('\r'));
            return q;
        };
        if (s.text.size() >= e.text.size() && s.text.compare(0, e.text.size(), e.text) == 0) {
            if (s.text.size() > e.text.size()) {
                QTextCursor end(t->document());
                end.movePosition(QTextCursor::End);
                end.insertText(clean(std::string_view(s.text).substr(e.text.size())));
            }
        } else {
            t->setPlainText(clean(s.text));
        }
        e.text = s.text;
        // Keep the newest line in view.
        t->verticalScrollBar()->setValue(t->verticalScrollBar()->maximum());
        break;
    }
    case ControlKind::CheckBox: {
        auto* c = static_cast<QCheckBox*>(e.body);
        if (d.labelAt == LabelPlacement::None) c->setText(toQString(s.label));
        c->setChecked(s.integer != 0);
        break;
    }
    case ControlKind::CommandButton:
        static_cast<QPushButton*>(e.body)->setText(buttonText(s.label));
        break;
    case ControlKind::ListBox: {
        auto* l = static_cast<QListWidget*>(e.body);
        bool same = l->count() == static_cast<int>(s.items.size());
        for (int i = 0; same && i < l->count(); ++i)
            same = l->item(i)->text() == listItemText(s.items[static_cast<size_t>(i)]);
        if (!same) {
            l->clear();
            // The check marks are the program's: only a LOG marks an item.
            for (const ListItem& item : s.items) {
                auto* row = new QListWidgetItem(listItemText(item), l);
                row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
        }
        // Check marks where a pick means something (the coupons); a list to read has none.
        if (d.callback != CallbackId::None)
            for (int i = 0; i < l->count(); ++i)
                l->item(i)->setCheckState(s.items[static_cast<size_t>(i)].checked ? Qt::Checked : Qt::Unchecked);
        if (l->currentRow() != s.listIndex) l->setCurrentRow(s.listIndex);
        break;
    }
    case ControlKind::Led:
        static_cast<QtLed*>(e.body)->setOn(s.integer != 0);
        break;
    case ControlKind::Graph:
    case ControlKind::Decoration:
    case ControlKind::Splitter:
        break;
    }
}

void QtPanelView::applyColours(Entry& e, const ControlState& s)
{
    const bool first = !e.everDrawn;
    if (!first && s.textColour == e.shown.textColour && s.textBackground == e.shown.textBackground &&
        s.buttonColour == e.shown.buttonColour && s.frameColour == e.shown.frameColour)
        return;

    const ControlDef& d = *e.def;
    const QColor panelBg = toQColor(def_->background);
    QColor text = toQColor(s.textColour);
    QColor base = toQColor(s.textBackground);
    QPalette pal = e.body->palette();

    switch (d.kind) {
    case ControlKind::Numeric:
    case ControlKind::String:
    case ControlKind::TextBox:
    case ControlKind::ListBox:
        // A read-only readout is tinted towards the panel so it reads as a display, not a field.
        if (isReadout(d) && d.look == Look::Readout && s.textBackground == kWhite) base = mix(base, panelBg, 0.3);
        setRole(pal, QPalette::Base, base, panelBg);
        setRole(pal, QPalette::Text, text, base);
        break;
    case ControlKind::CommandButton: {
        const QColor button = toQColor(s.buttonColour);
        // Black text on a dark button would vanish: such a button writes white.
        if (s.textColour == kBlack && luminance(button) < 110) text = QColor(255, 255, 255);
        setRole(pal, QPalette::Button, button, panelBg);
        setRole(pal, QPalette::ButtonText, text, button);
        break;
    }
    case ControlKind::TextMessage:
        // The model has no transparent colour; a text keeps the panel behind it unless the
        // program gives it a background of its own.
        if (d.look == Look::Error && s.textColour == kBlack) text = QColor(190, 20, 20);
        if (s.textBackground != kWhite) {
            e.body->setAutoFillBackground(true);
            setRole(pal, QPalette::Window, base, panelBg);
        } else {
            e.body->setAutoFillBackground(false);
        }
        setRole(pal, QPalette::WindowText, text, panelBg);
        break;
    case ControlKind::CheckBox:
        setRole(pal, QPalette::WindowText, text, panelBg);
        setRole(pal, QPalette::Base, base, panelBg);
        break;
    case ControlKind::Decoration: {
        const QColor frame = toQColor(s.frameColour);
        const QColor fill = mix(panelBg, QColor(255, 255, 255), 0.22);
        e.body->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 3px; }")
                                  .arg(e.body->objectName(), cssColour(fill), cssColour(frame)));
        break;
    }
    case ControlKind::Splitter:
        setRole(pal, QPalette::Dark, mix(toQColor(s.frameColour), QColor(0, 0, 0), 0.2), panelBg);
        setRole(pal, QPalette::Light, mix(panelBg, QColor(255, 255, 255), 0.6), panelBg);
        break;
    case ControlKind::Graph:
    case ControlKind::Led:
        break;
    }
    e.body->setPalette(pal);
    if (e.label) {
        QPalette lp = e.label->palette();
        setRole(lp, QPalette::WindowText, toQColor(s.textColour), panelBg);
        e.label->setPalette(lp);
    }
}

void QtPanelView::numericEdited(int control)
{
    const auto it = byId_.find(control);
    if (it == byId_.end()) return;
    const Entry& e = entries_[it->second];
    auto* f = static_cast<NumericField*>(e.body);
    if (f->isReadOnly()) return;
    const double typed = f->value();
    const double current = e.def->integer ? model_.getInt(panel_, control) : model_.getDouble(panel_, control);
    // What the field shows is the model's value rounded to its decimals: only a real change counts.
    const double resolution = 0.5 * std::pow(10.0, -f->decimals());
    if (std::fabs(typed - current) < resolution) return;
    if (e.def->integer) model_.setInt(panel_, control, static_cast<int>(std::lround(typed)));
    else model_.setDouble(panel_, control, typed);
    commit(control);
}

void QtPanelView::stringEdited(int control)
{
    const auto it = byId_.find(control);
    if (it == byId_.end()) return;
    auto* f = static_cast<QLineEdit*>(entries_[it->second].body);
    if (f->isReadOnly()) return;
    model_.setText(panel_, control, f->text().toStdString());
    f->setModified(false);
    commit(control);
}

void QtPanelView::commit(int control)
{
    const BusyCursor busy;
    model_.commit(panel_, control);
}

void QtPanelView::checkBoxClicked(int control, bool checked)
{
    model_.setInt(panel_, control, checked ? 1 : 0);
    commit(control);
}

void QtPanelView::finishEdit()
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    for (const Entry& e : entries_) {
        if (e.body != focus && e.body != focus->parentWidget()) continue;
        if (e.def->kind == ControlKind::String && static_cast<QLineEdit*>(e.body)->isModified()) {
            stringEdited(e.def->id);
        } else if (e.def->kind == ControlKind::Numeric) {
            auto* f = static_cast<NumericField*>(e.body);
            if (!f->beingEdited()) return;
            f->interpretText();
            numericEdited(e.def->id);
        }
        return;
    }
}

void QtPanelView::buttonClicked(int control)
{
    finishEdit();
    commit(control);
}

void QtPanelView::listRowChanged(int control, int row)
{
    if (row < 0 || row == model_.listIndex(panel_, control)) return;
    model_.setListIndex(panel_, control, row);
    commit(control);
}


}  // namespace kelvaro
