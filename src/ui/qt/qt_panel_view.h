// One panel of the model as a widget: a child widget per control at the model's geometry,
// kept up to date by sync(), and the operator's edits fed back to the model as commits.
#pragma once

#include <QWidget>

#include <QElapsedTimer>
#include <QPoint>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/ui_model.h"

class QLabel;

namespace kelvaro {

class QtGraphView;

class QtPanelView final : public QWidget {
public:
    // Builds the widgets of a loaded panel from its snapshot.
    QtPanelView(UiModel& model, const PanelState& state, QWidget* parent = nullptr);

    int panel() const { return panel_; }
    const PanelDef& def() const { return *def_; }
    // Brings every control whose revision moved on up to date, and the graphs.
    void sync(const PanelState& state);
    // Redraws the graphs from the model now (before a picture is taken).
    void syncGraphs();
    void setBusy(bool busy);
    // Finishes what is being typed into one of this panel's fields, as leaving the field
    // would: buttons and menu items take no focus, and must act on what the operator sees.
    void finishEdit();
    QWidget* controlWidget(int control) const;
    // The time in milliseconds that the guard against a second click reads (a monotonic clock
    // unless a test sets its own).
    void setClock(std::function<int64_t()> msNow) { msNow_ = std::move(msNow); }
    // A button that appears where the pointer last clicked ignores clicks for this long, so
    // the second click of a double click does not press it.
    static constexpr int64_t kAppearedGuardMs = 500;

protected:
    // Enter and Escape press the panel's default and cancel buttons.
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Entry {
        const ControlDef* def = nullptr;
        QWidget* body = nullptr;
        QLabel* label = nullptr;
        uint64_t drawn = 0;                // revision last applied
        bool everDrawn = false;
        std::string text;                  // the text box's text as shown
        ControlState shown;                // attributes last applied
        int64_t ignoreClicksUntil = 0;     // buttons: clicks before then are the last one's
    };

    QWidget* createBody(const ControlDef& def);
    void apply(Entry& e, const ControlState& s);
    void applyGeometry(Entry& e, const ControlState& s);
    void applyValue(Entry& e, const ControlState& s);
    void applyColours(Entry& e, const ControlState& s);
    // Fits the captions to the room they have and sets unit signs into the gaps left for them.
    void layoutCaptions();

    // The operator's edits.
    void numericEdited(int control);
    void stringEdited(int control);
    // The operator completed an edit: the control's callback runs, under the wait cursor.
    void commit(int control);
    void checkBoxClicked(int control, bool checked);
    void buttonClicked(int control);
    // Presses a button as a click would, when the operator could click it now.
    void pressIfUsable(int control);
    // The pointer released a button at this point of the panel; true when the click counts.
    bool mouseClicked(int control, QPoint at);
    void guardIfAppearedUnderClick(Entry& e, const ControlState& s);
    // Tab goes from a field whose Enter presses a button to that button.
    void orderTabs();
    void listRowChanged(int control, int row);

    UiModel& model_;
    const int panel_;
    const PanelDef* def_;
    std::vector<Entry> entries_;
    std::unordered_map<int, size_t> byId_;
    std::vector<QtGraphView*> graphs_;
    bool busy_ = false;
    QElapsedTimer elapsed_;
    std::function<int64_t()> msNow_;
    std::optional<QPoint> lastClick_;      // where the pointer last clicked a button
};

}  // namespace kelvaro
