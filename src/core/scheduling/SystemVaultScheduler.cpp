#include "scheduling/SystemVaultScheduler.h"

#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace hortel {

VaultScheduledCall SystemVaultScheduler::post(QObject* context, Call call) {
    Q_ASSERT(context);
    auto [handle, kept] = VaultScheduledCall::wrap(std::move(call));
    QMetaObject::invokeMethod(context, std::move(kept), Qt::QueuedConnection);
    return handle;
}

VaultScheduledCall SystemVaultScheduler::after(double seconds, QObject* context, Call call) {
    Q_ASSERT(context);
    auto [handle, kept] = VaultScheduledCall::wrap(std::move(call));
    // A coarse timer may fire up to 5 % early; the clipboard must hold its copy for the full delay.
    // Qt's timers take an int of milliseconds.
    const double wanted = seconds > 0 ? std::ceil(seconds * 1000.0) : 0.0;
    const int milliseconds = static_cast<int>(std::min(wanted, double(std::numeric_limits<int>::max())));
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, std::move(kept));
    return handle;
}

} // namespace hortel
