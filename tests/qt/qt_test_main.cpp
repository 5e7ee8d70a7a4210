// The Qt view's tests need a QApplication; they run on the offscreen platform.
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/qt/qt_look.h"

namespace {

// A test that ends the program (Exit Program) asks the event loop to quit, which Qt keeps as a
// flag that makes every later dialog's loop return at once, as if cancelled: one run of the
// application's loop clears it, so tests run together as they run alone.
class ClearQuitRequest final : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo&) override
    {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // Listing the tests runs this too, outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelvaro::applyKelvaroLook(app);
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ClearQuitRequest);
    return RUN_ALL_TESTS();
}
