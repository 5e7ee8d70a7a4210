// The Qt view's tests need a QApplication; they run on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

#include "ui/qt/qt_look.h"

int main(int argc, char** argv)
{
    // Listing the tests runs this too, outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kelvaro::applyKelvaroLook(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
