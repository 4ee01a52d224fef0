#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

#include <optional>

namespace hortel {

// Receives fprintd's VerifyStatus signals of a prompt's verifications on the GUI thread and resolves the future
// with the first status that ends the current one, or with one of the listener's own ends, which end every
// verification after it too.
class FprintdVerifyListener final : public QObject {
    Q_OBJECT
public:
    // Ends that are not fprintd statuses.
    static inline const QString cancelled = QStringLiteral("hortel-cancelled");
    static inline const QString serviceGone = QStringLiteral("hortel-service-gone");

    FprintdVerifyListener();
    ~FprintdVerifyListener() override;

    QFuture<QString> outcome() { return promise_.future(); }
    // Resolves with `end` unless the verification already ended; later verifications end with it at once.
    void end(const QString& end);
    // Waits for the end of the next verification, after one ended with an fprintd status.
    void restart();

public slots:
    void verifyStatus(const QString& result, bool done);
    // fprintd left the bus when it has no new owner.
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void resolve(const QString& status);

    QPromise<QString> promise_;
    bool ended_ = false;
    std::optional<QString> finalEnd_;
};

} // namespace hortel
