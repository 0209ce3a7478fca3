#include <QApplication>
#include <gtest/gtest.h>

#include "gui/base/window_hold.h"

int main(int argc, char** argv) {
    // Discovery (--gtest_list_tests) also runs headless.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As in the program: no window is deleted while a box of its own is up.
    qv::gui::hold_windows_while_busy();
    return RUN_ALL_TESTS();
}
