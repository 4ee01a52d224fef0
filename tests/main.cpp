#ifdef HORTEL_TESTS_WITHOUT_WIDGETS
#include <QCoreApplication>
#else
#include "style/TextStyle.h"
#include "support/X11TestRun.h"

#include <QApplication>
#endif

#include <gmock/gmock.h>

int main(int argc, char** argv) {
#ifdef HORTEL_TESTS_WITHOUT_WIDGETS
    QCoreApplication app(argc, argv);
#else
    // Widget tests drive real widgets without a display; a test that needs X11 runs itself again there.
    const QByteArray platform = qgetenv(hortel::testing::testPlatformVariable);
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
    QApplication app(argc, argv);
    // The program's font, so widget sizes and screenshots match the running application.
    hortel::applyApplicationFont();
#endif
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
