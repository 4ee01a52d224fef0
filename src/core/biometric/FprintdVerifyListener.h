#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QString>

namespace hortel {

// Receives fprintd's VerifyStatus signals of one verification on the GUI thread and resolves the future
// with the first status that ends it, or with one of the listener's own ends.
class FprintdVerifyListener final : public QObject {
    Q_OBJECT
public:
    // Ends that are not fprintd statuses.
    static inline const QString cancelled = QStringLiteral("hortel-cancelled");
    static inline const QString serviceGone = QStringLiteral("hortel-service-gone");

    FprintdVerifyListener();
    ~FprintdVerifyListener() override;

    QFuture<QString> outcome() { return promise_.future(); }
    // Resolves with `end` unless the verification already ended.
    void end(const QString& end);

public slots:
    void verifyStatus(const QString& result, bool done);
    // fprintd left the bus when it has no new owner.
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    QPromise<QString> promise_;
    bool ended_ = false;
};

} // namespace hortel
