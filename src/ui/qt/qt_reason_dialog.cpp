/*
 * Collects one reason from a button group and a text field, and enables Void only while reason()
 * has something to return. Each pick or text change runs showChoice(), which asks reason(), so the
 * test that opens the way to accept and the answer the caller reads cannot differ. The group's ids
 * carry the choice: an index into reasons_, or kOther. reason() reads the live widgets and answers
 * after a reject too, so the caller has to look at the dialog's result first.
 */
#include "ui/qt/qt_reason_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace kelvaro {

namespace {

// Must be negative, as the reasons take ids from 0 up, and not -1, which QButtonGroup returns from
// checkedId() when nothing is picked.
constexpr int kOther = -2;   // the group's id of "Other"

// A button's text shows "&" as it is, not as a mnemonic mark.
QString plain(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

}  // namespace

QtReasonDialog::QtReasonDialog(const QString& title, const QString& text, const QStringList& reasons, QWidget* parent)
    : QDialog(parent), reasons_(reasons)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    // The dialog never smaller than what it says, so a longer notice is read whole.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    auto* question = new QLabel(text, this);
    question->setWordWrap(true);
    layout->addWidget(question);

    // Stays null when the list of reasons is empty; the focus then goes to "Other" at the end.
    QRadioButton* first = nullptr;
    for (int i = 0; i < reasons.size(); ++i) {
        auto* choice = new QRadioButton(plain(reasons[i]), this);
        choice->setObjectName(QStringLiteral("reason_%1").arg(i));
        group_.addButton(choice, i);
        layout->addWidget(choice);
        if (!first) first = choice;
    }
    auto* other = new QRadioButton(QStringLiteral("Other:"), this);
    other->setObjectName(QStringLiteral("reason_other"));
    group_.addButton(other, kOther);
    otherText_ = new QLineEdit(this);
    otherText_->setObjectName(QStringLiteral("reason_text"));
    otherText_->setEnabled(false);
    auto* otherRow = new QHBoxLayout;
    otherRow->addWidget(other);
    otherRow->addWidget(otherText_, 1);
    layout->addLayout(otherRow);

    notice_ = new QLabel(QStringLiteral("Pick a reason, then click Void (or press Alt+V). Enter does not void."), this);
    notice_->setObjectName(QStringLiteral("reason_notice"));
    notice_->setWordWrap(true);
    layout->addWidget(notice_);

    void_ = new QPushButton(QStringLiteral("Void"), this);
    void_->setToolTip(QStringLiteral("Alt+V"));
    void_->setObjectName(QStringLiteral("reason_void"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("reason_cancel"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // Cancel while it has the focus.
    for (QPushButton* b : {void_, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // Never focused, so neither Enter nor a space typed presses it.
    void_->setFocusPolicy(Qt::NoFocus);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(void_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(void_, &QPushButton::clicked, this, &QDialog::accept);
    // The key chord, a shortcut of its own (a mnemonic is not there on every platform).
    auto* chord = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_V), this);
    // The shortcut fires whatever state the button is in, so it has to check for itself that there
    // is a reason to accept.
    connect(chord, &QShortcut::activated, this, [this] {
        if (void_->isEnabled()) accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // showChoice() goes first because it enables the text field, and a disabled widget cannot take
    // the focus.
    connect(&group_, &QButtonGroup::idClicked, this, [this](int id) {
        showChoice();
        if (id == kOther) otherText_->setFocus();
    });
    connect(otherText_, &QLineEdit::textChanged, this, [this] { showChoice(); });
    showChoice();
    (first ? static_cast<QWidget*>(first) : other)->setFocus();
}

void QtReasonDialog::showChoice()
{
    const bool other = group_.checkedId() == kOther;
    otherText_->setEnabled(other);
    void_->setEnabled(!reason().isEmpty());
}

// Empty means no usable answer: nothing is picked, or "Other" has only blanks typed. Blanks count
// only for that test, so " dropped " comes back with its spaces. With three reasons, ids 0 to 2
// give their text and the unpicked -1 gives an empty string.
QString QtReasonDialog::reason() const
{
    const int id = group_.checkedId();
    if (id == kOther) return otherText_->text().trimmed().isEmpty() ? QString() : otherText_->text();
    return id >= 0 && id < reasons_.size() ? reasons_[id] : QString();
}

// A line edit passes Enter on to its parent after handling it, so Enter typed in the text field
// arrives here as well. Other keys go to QDialog, whose handling of Esc rejects the dialog.
void QtReasonDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // What a scanner ends each scan with: said, and nothing else done.
        notice_->setText(QStringLiteral("Enter does not void (a scan is not taken here). Pick a reason, then click "
                                        "Void (or press Alt+V); Esc cancels."));
        notice_->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
        adjustSize();
        QApplication::beep();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace kelvaro
