// The wait cursor while the GUI thread works on an operator's action (a calibration step, a
// report, a file), and the normal cursor back in any popup or dialog opened meanwhile, where
// the operator is asked something.
#pragma once

#include <QApplication>
#include <QCursor>

#include <vector>

namespace kelvaro {

class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// Lifts every override cursor for its lifetime and puts them back after.
class NormalCursor {
public:
    NormalCursor()
    {
        while (const QCursor* c = QApplication::overrideCursor()) {
            lifted_.push_back(*c);
            QApplication::restoreOverrideCursor();
        }
    }
    ~NormalCursor()
    {
        for (auto it = lifted_.rbegin(); it != lifted_.rend(); ++it) QApplication::setOverrideCursor(*it);
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

private:
    std::vector<QCursor> lifted_;
};

}  // namespace kelvaro
