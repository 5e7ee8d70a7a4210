// What surrounds the impedance plot: the acquisition time stamp, the one-line caption used by
// pictures and printouts, the plot's length window and the layout that follows the panel size.
#pragma once

#include <string>

#include "base/time_text.h"

namespace kelvaro {

class Desktop;
class UiModel;
struct PlotHandles;
struct PrintRequest;
struct Program;

// Fills the three time-stamp texts from the acquisition's time and shows the display form in
// PANEL_TIMESTAMP. Returns 1.
int setTimestamp(Program& p, const LocalDateTime& t);

// Composes the caption of the reading last judged (what is measured, its verdict, impedance,
// mode, limits and time) into PANEL_OVERLAY. Allocates nothing: it runs with every acquisition. Returns 1.
int setOverlay(Program& p);

// Orders the x window and widens it to the minimum width, moves the coupon inside it, then
// redraws the mask (removing the live trace) and judges the record again. Returns 1.
int setWindow(Program& p);

// The main panel's smallest size: updateWindowSize keeps it at least this.
inline constexpr int kMinPanelWidth = 1024;
inline constexpr int kMinPanelHeight = 576;

// Keeps the main panel at least 1024 x 576 and moves or stretches its controls by the size
// change since the last layout. Returns 1.
int updateWindowSize(Program& p);

// The caption in place of the time stamp (hideTimestamp) or beside it, for a picture or a
// printout; or back again.
void showCaption(UiModel& ui, bool caption, bool hideTimestamp);
// The main panel as a PNG picture; printed.
std::string mainPanelPicture(Desktop& desktop);
void printMainPanel(Desktop& desktop, const PrintRequest& request);
// The busy cursor over the main panel, or the arrow again.
void showBusy(UiModel& ui, bool busy);
// Display > Statistics, dimmed without a statistics window.
void showStatisticsAvailable(UiModel& ui, bool available);
// Takes the stored waveform's plot off the graph.
void removeStoredPlot(UiModel& ui, PlotHandles& plots);

}  // namespace kelvaro
