#include "biometric/FprintdVerifyListener.h"

#include "biometric/Fprintd.h"

namespace hortel {

FprintdVerifyListener::FprintdVerifyListener() {
    promise_.start();
}

FprintdVerifyListener::~FprintdVerifyListener() {
    end(cancelled);
}

void FprintdVerifyListener::end(const QString& end) {
    if (ended_)
        return;
    ended_ = true;
    promise_.addResult(end);
    promise_.finish();
}

void FprintdVerifyListener::verifyStatus(const QString& result, bool done) {
    if (fprintd::endsVerification(result, done))
        end(result);
}

void FprintdVerifyListener::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (name == fprintd::service && newOwner.isEmpty())
        end(serviceGone);
}

} // namespace hortel
