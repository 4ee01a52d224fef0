#pragma once

#include <QCoreApplication>

namespace hortel::bench {

// Tasks and background results come back through the event loop, which needs an application object.
inline void ensureApplication() {
    static int argc = 1;
    static char name[] = "hortel_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication application(argc, argv);
}

} // namespace hortel::bench
