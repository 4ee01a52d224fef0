#include "biometric/FprintdEnrollmentListener.h"

#include "biometric/Fprintd.h"

namespace hortel {

FprintdEnrollmentListener::FprintdEnrollmentListener(std::function<void(Event)> report) : report_(std::move(report)) {}

void FprintdEnrollmentListener::ownerAnswered(const QString& owner) {
    if (!ownerHeard_)
        owner_ = owner;
}

void FprintdEnrollmentListener::enrollStatus(const QString&, bool done, const QDBusMessage& message) {
    // Another connection's signal changes nothing; one that cannot be placed yet counts.
    if (owner_ && message.service() != *owner_)
        return;
    enrollmentUnderWay_ = !done;
    if (done)
        report_(Event::enrollmentChanged);
}

void FprintdEnrollmentListener::nameOwnerChanged(const QString& name, const QString&, const QString& newOwner) {
    if (name != fprintd::service)
        return;
    ownerHeard_ = true;
    owner_ = newOwner;
    // An enrolment whose end was never heard may have stored its print.
    if (enrollmentUnderWay_) {
        enrollmentUnderWay_ = false;
        report_(Event::enrollmentChanged);
    }
}

void FprintdEnrollmentListener::disconnected() {
    report_(Event::connectionLost);
}

} // namespace hortel
