// The dialog that asks why a reading is voided: a reason picked from a list, or "Other" with a
// text typed. A barcode scanner types characters then Enter, so nothing a scanner sends answers
// it: Enter never accepts (it says so instead), and the Void button takes no keyboard focus, so
// a space typed cannot press it. A click on Void, or Alt+V, accepts; Esc or Cancel leaves all
// as it was.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kelvaro {

class QtReasonDialog final : public QDialog {
    Q_OBJECT
public:
    // The widgets are named for tests: "reason_0", "reason_1"... for the reasons, "reason_other",
    // "reason_text", "reason_void", "reason_cancel" and "reason_notice".
    QtReasonDialog(const QString& title, const QString& text, const QStringList& reasons, QWidget* parent);

    // The reason as accepted: the one picked, or the text typed for "Other".
    QString reason() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void showChoice();

    QStringList reasons_;
    QButtonGroup group_;
    QLineEdit* otherText_ = nullptr;
    QPushButton* void_ = nullptr;
    QLabel* notice_ = nullptr;
};

}  // namespace kelvaro
