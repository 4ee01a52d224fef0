/*
 * Turns VerifyStatus signals into one QPromise per verification. resolve() fills the promise once
 * and ignores later statuses until restart() replaces it. An end() is remembered, so every
 * restarted verification resolves with it at once.
 */
#include "biometric/FprintdVerifyListener.h"

#include "biometric/Fprintd.h"

namespace hortel {

FprintdVerifyListener::FprintdVerifyListener() {
    promise_.start();
}

FprintdVerifyListener::~FprintdVerifyListener() {
    // Destruction resolves any waiter with cancelled instead of leaving the future unfinished.
    end(cancelled);
}

void FprintdVerifyListener::resolve(const QString& status) {
    if (ended_)
        return;
    ended_ = true;
    promise_.addResult(status);
    promise_.finish();
}

void FprintdVerifyListener::end(const QString& end) {
    if (!finalEnd_)
        finalEnd_ = end;
    resolve(end);
}

void FprintdVerifyListener::restart() {
    promise_ = QPromise<QString>();
    promise_.start();
    ended_ = false;
    if (finalEnd_)
        resolve(*finalEnd_);
}

void FprintdVerifyListener::verifyStatus(const QString& result, bool done) {
    if (fprintd::endsVerification(result, done))
        resolve(result);
}

void FprintdVerifyListener::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (name == fprintd::service && newOwner.isEmpty())
        end(serviceGone);
}

} // namespace hortel
