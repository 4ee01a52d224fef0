#pragma once

#include <QDBusVariant>
#include <QObject>

namespace hortel {

// Whether the desktop asks for reduced motion. It may change while the program runs.
class MotionPreference : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool reduceMotion() const = 0;

signals:
    void changed();
};

// A fixed answer, changed only by its owner.
class FixedMotionPreference final : public MotionPreference {
    Q_OBJECT

public:
    explicit FixedMotionPreference(bool reduce = false, QObject* parent = nullptr)
        : MotionPreference(parent), reduce_(reduce) {}

    bool reduceMotion() const override { return reduce_; }
    void setReduceMotion(bool reduce);

private:
    bool reduce_;
};

// The desktop's animation setting through the settings portal ("enable-animations" of the GNOME interface
// settings), read without blocking and followed while it changes. Without a portal, motion stays on.
class PortalMotionPreference final : public MotionPreference {
    Q_OBJECT

public:
    explicit PortalMotionPreference(QObject* parent = nullptr);

    bool reduceMotion() const override { return reduce_; }

    // The process's one reader, made on first use.
    static PortalMotionPreference& shared();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& enableAnimations);

    bool reduce_ = false;
};

} // namespace hortel
