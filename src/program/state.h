// Program-wide state: every value the program keeps, with its width and initial value.
// One State lives per running program (inside Program); tests make a fresh one each.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "instrument/port_codes.h"

namespace kelvaro {

constexpr int kRecordLength = 1024;       // samples per record
constexpr int kRecordBytes = 2048;        // bytes per record on the wire
constexpr int kPathLength = 260;          // path texts hold at most 259 characters
constexpr int kCouponCount = 16;

using Record = std::array<double, kRecordLength>;

// Timer hand-shake and timing. The flags both threads write without waiting are atomics.
struct TimerState {
    std::atomic<int> asyncAcqCount{0};    // pending acquisition requests
    std::atomic<int> asyncCal{0};         // -1 none, 0 silent, 1 verbose, 2 only when older than 30 s
    std::atomic<int> timerLock{0};        // 1 while a tick runs
    // The exit status the program is ending with: -1 while it runs; set once, by the first of a
    // fatal error (1) and an exit request (0). From then on nothing talks to the instrument.
    std::atomic<int> ending{-1};
    // Acquisitions begun and completed since start-up: a remote ACQ answers once one that began
    // after it has completed.
    std::atomic<long> acquisitionsBegun{0};
    std::atomic<long> acquisitionsDone{0};
    // Changes to what a reading means (channel, limits, window, coupon, filter, dielectric,
    // averaging, zero, calibration, a coupon pick), counted; and the count in force when the
    // last completed acquisition began. A reading is of the settings in force when the two agree.
    std::atomic<long> settingsChanges{0};
    std::atomic<long> acquiredUnder{0};
    int stopwatchStart = 0;               // clock() ticks, ms
    int stopwatchStop = 0;
    float stopwatchElapsed = 0.0f;        // s
    int calClock = 0;                     // clock() of the last recalibration, ms
};

// Handles of the panels, menu bar and control arrays, and the main panel size.
struct UiHandles {
    int panelHandle = 0;
    int sessionHandle = 0;
    int menuHandle = 0;
    int bottomHandle = 0;
    int rightHandle = 0;
    int windowWidth = 0;
    int windowHeight = 0;
};

// Instrument link and raw acquisition. The open device itself (the driver handle) is held
// by the ByteLink the program was given.
struct LinkState {
    int ftdiopened = 0;                   // 1 while the device is open
    std::array<unsigned char, 10> stimulusPortCode = kStimulusPortCode;
    std::array<unsigned char, 20> samplerPortCode = kSamplerPortCode;
    unsigned char stimulusPort = 5;       // codes last selected: pair 2, sampler 4
    unsigned char samplerPort = 10;
    int increment = 0;                    // ticks per sample of the last acquisition, 1..59
};

// Model, calibration tables and calibration results.
struct CalState {
    int channels = 0;                     // 2, 4, 8, 12, 16, 20; 0 until recognised
    char model[8] = {};                   // "Q2" .. "Q20"

    std::array<double, 4> timebaseArr{7.5e-08, 7.5e-08, 7.5e-08, 7.5e-08};
    std::array<double, 4> calWindowArr{1.2e-08, 3e-08, 1.2e-08, 3e-08};
    std::array<double, 4> calGuardArr{2e-09, 1.1e-08, 1e-09, 5e-09};
    std::array<double, 4> calAdjustArr{1.1, 1.275, 0.825, 1.0};
    std::array<double, 4> calIdxAvgArr{1.75, 2.05, 1.65, 2.15};
    std::array<int, 4> edgeIdxArr{205, 171, 205, 171};

    int calMode = 0;
    double timebase = 0.0;                // s
    double calWindow = 0.0;
    double calGuard = 0.0;
    double calAdjust = 0.0;
    double calIdxAvg = 0.0;
    double calIncrement = 0.0;            // ticks, integral value
    int edgeIdx = 0;
    int calDelay = 0;                     // ticks added to every acquisition start

    double vstartCoax = 0.0, vstartTwinax = 0.0;      // counts
    double vendCoax = 0.0, vendTwinax = 0.0;
    double vamplCoax = 1000.0, vamplTwinax = 1000.0;
    int idx150Coax = 0, idx150Twinax = 0;

    double extVamplCoaxDiff = 0.0, extVamplTwinaxDiff = 0.0;
    int extCalDelayDiff = 0;
    double extVamplCoaxSE = 0.0, extVamplTwinaxSE = 0.0;
    int extCalDelaySE = 0;
    int extOpenIdxDiff = 0, extOpenIdxSE = 0;
};

// Acquisition and display settings kept beside their panel controls.
struct SettingsState {
    double dielK = 2.3;
    double xStart = 110.0, xEnd = 150.0;               // absolute inches
    double xStartDefault = 0.0, xEndDefault = 0.0;
    double xZero = 0.0;
    double couponStart = 0.0, couponEnd = 0.0;         // absolute inches
    double couponStartDefault = 0.0, couponEndDefault = 0.0;
    int filterWidth = 200;                             // ps
    int yUnits = 2;                                    // 2 = Ohm, else reflection coefficient
    int xUnits = 3;
    std::array<double, 4> minWidth{0.2, 0.6, 1.0, 10.0};
    std::array<double, 4> minCouponWidth{0.1, 0.3, 0.5, 4.0};
    double ymin = 0.0, ymax = 0.0;                     // Ohm
    int testMode = 0;
    // 1 once start-up has loaded "user.ini", or found none, or replaced a rejected one with the
    // defaults: from then on the panel holds the operator's settings, and only then does exit
    // write them back. A file that is there but could not be read is left alone.
    int loaded = 0;
};

// Waveform buffers, all of fixed size.
struct WaveformBuffers {
    std::array<unsigned char, kRecordBytes> rawBytes{};
    Record rawWaveform{};
    Record wfmData{};
    Record wfmDataAvg{};
    std::array<Record, 3> wfmDataCombined{};           // 0 displayed, 1 odd, 2 even sampler
    Record wfmDataX{};
    std::array<double, 2 * kRecordLength> filterPad{};
    Record filterOut{};
    Record wfmRecall{};
    Record wfmRecallX{};
};

// Plot handles on the impedance graph; 0 = no plot.
struct PlotHandles {
    int WfmActive = 0;
    int WfmStored = 0;
    int WfmHandleProbeOpen = 0;
    int WfmHandleCouponOpen = 0;
    int WfmHandleLowerLimit = 0;
    int WfmHandleUpperLimit = 0;
};

struct MaskState {
    double zProbeOpen = 0.0, zTraceOpen = 0.0;
    double zTrace50 = 0.0, zTrace70 = 0.0;
    double zLower = 0.0, zUpper = 0.0;
    int passMask = 0;
};

struct Timestamps {
    char timestamp[32] = {};
    char timestampDisplay[32] = {};
    char timestampLog[32] = {};
};

inline constexpr std::array<const char*, 12> month_name{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                        "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

struct CouponDefinition {
    char label[32] = {};
    double spec = 0.0;                    // Ohm
    double tolerance = 0.0;               // %
    int mode = 0;                         // 1 = differential
    double trace = 0.0, space = 0.0;      // mil
};

struct SessionDefinition {
    char sessionId[64] = {};
    char boardId[64] = {};
    char customer[64] = {};
    char part[64] = {};
    char revision[64] = {};
    std::array<CouponDefinition, kCouponCount> coupons{};
};

// A LOG that waits for its reading: one acquired under the settings in force and, when the
// preference asks for it, begun after the click.
struct LogWait {
    bool pending = false;
    long after = -1;                      // acquisitions begun at the click; -1: any will do
    bool remote = false;                  // a remote LOG: its command serves and answers it
};

// The program's own preferences ("kelvaro.ini"), beside the operator's settings.
struct Preferences {
    // LOG takes an acquisition that began after the click, not the one on display.
    bool logFreshAcquisition = true;
};

struct SessionState {
    int isActiveFile = 0;                 // 0 none, 1 quick, 2 defined
    SessionDefinition definition{};
    int readingCount = 0;
    std::array<int, kCouponCount> couponLogged{};
    // The coupon (0..15) each item of the main panel's coupon list stands for: the list holds
    // the defined coupons only, in order, so a coupon after an undefined one is still itself.
    std::array<int, kCouponCount> couponOfItem{};
    char sessionDir[kPathLength] = {};
    char readingsDir[kPathLength] = {};
    char logPath[kPathLength] = {};
    char reportPath[kPathLength] = {};
    char projectDir[kPathLength] = {};
    int firstDefinitionsBrowse = 1;
    LogWait logWait{};
};

struct FileDialogState {
    int firstImagesBrowse = 1;
    int firstDatalogsBrowse = 1;
    int firstWaveformsBrowse = 1;
    int firstSettingsBrowse = 1;
    char filePath[kPathLength] = {};
};

struct State {
    TimerState timer;
    UiHandles ui;
    LinkState link;
    CalState cal;
    SettingsState settings;
    WaveformBuffers wfm;
    PlotHandles plots;
    MaskState mask;
    Timestamps stamps;
    SessionState session;
    FileDialogState files;
    Preferences prefs;
};

}  // namespace kelvaro
