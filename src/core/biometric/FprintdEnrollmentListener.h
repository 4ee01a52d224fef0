#pragma once

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace hortel {

// Receives, on the GUI thread, what one bus connection hears of fprintd's enrolments and of the connection
// itself, and says when the enrolled prints may have changed: an enrolment finished, whatever its result, or
// fprintd left the bus while an enrolment was under way, or the connection is gone. Only signals of fprintd's
// current owner count; the owner changes are heard in the same ordered stream as the signals, so the first
// signal of a new owner is never taken for a stranger's. Lives and dies with its connection.
class FprintdEnrollmentListener final : public QObject {
    Q_OBJECT
public:
    enum class Event { enrollmentChanged, connectionLost };

    explicit FprintdEnrollmentListener(std::function<void(Event)> report);

    // fprintd's owner as asked once the subscriptions were in place (empty: none); a change heard first wins.
    void ownerAnswered(const QString& owner);

public slots:
    void enrollStatus(const QString& result, bool done, const QDBusMessage& message);
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
    void disconnected();

private:
    std::function<void(Event)> report_;
    // Unknown until asked; an enrolment status then counts whoever sent it.
    std::optional<QString> owner_;
    bool ownerHeard_ = false;
    bool enrollmentUnderWay_ = false;
};

} // namespace hortel
