#include "style/TextStyle.h"

#include <QApplication>

#include <gmock/gmock.h>

int main(int argc, char** argv) {
    // Widget tests drive real widgets without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The program's font, so widget sizes and screenshots match the running application.
    hortel::applyApplicationFont();
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
