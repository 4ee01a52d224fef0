#pragma once

#include "scheduling/VaultScheduler.h"

namespace hortel {

// Queued invocations and precise single-shot timers on the context's thread.
class SystemVaultScheduler final : public VaultScheduler {
public:
    VaultScheduledCall post(QObject* context, Call call) override;
    VaultScheduledCall after(double seconds, QObject* context, Call call) override;
};

} // namespace hortel
