#pragma once

#include "biometric/FingerprintBus.h"
#include "support/PrivateBus.h"

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace hortel::testing {

// Collects fprintd's enrolment or verification reports for the harness.
class FprintdStatusWatch final : public QObject {
    Q_OBJECT
public:
    QStringList statuses;
    bool done = false;

public slots:
    void status(const QString& result, bool finished) {
        statuses.append(result);
        done = done || finished;
    }
};

// The real fprintd of the test program: Debian's daemon without hardware, on libfprint's virtual reader, on a
// private bus exported to it as its system bus, with a fake polkit that allows verifying, enrolling and naming
// the user. One per program run, started on first use and stopped when the application ends. Prints live in a
// temporary state folder. Waits are bounded and only for the other processes.
class FprintdHarness {
public:
    // The program's fprintd, or nothing with the reason when fprintd is not installed.
    static FprintdHarness* shared(QString* missing);

    FprintdHarness(const FprintdHarness&) = delete;
    FprintdHarness& operator=(const FprintdHarness&) = delete;
    ~FprintdHarness();

    // Empty when fprintd runs, else why not.
    const QString& failure() const { return failure_; }
    FingerprintBus bus() const { return FingerprintBus::at(bus_.address()); }
    const QString& busAddress() const { return bus_.address(); }
    // The object path of the virtual reader; empty while the service is down.
    QString readerPath() { return devicePath(); }
    // The folders fprintd and the bus write to.
    QString folder() const { return folder_.path(); }

    // Makes these fingers the user's only enrolled fingers, each enrolled through fprintd with the print of the
    // same index, one scan of the print per enrolment stage. Starts the service with its reader first if needed.
    bool enrollOnly(const QStringList& fingers, const QStringList& prints);
    // An enrolment of the finger left open: the reader claimed and the enrolment started. Each reader command
    // then waits for fprintd's report of it; the last report and whether it ended the enrolment are kept.
    bool startEnrollment(const QString& finger);
    bool answerEnrollment(const QString& command);
    const FprintdStatusWatch& enrollment() const { return enrollment_; }
    // Stops the enrolment and lets the reader go.
    bool stopEnrollment();
    // Waits until a verification wants a finger, running pump (the test's own queued work) meanwhile.
    bool waitUntilFingerNeeded(const std::function<void()>& pump = {});
    // Then scans the print.
    bool scanWhenVerifying(const QString& print, const std::function<void()>& pump = {});
    // Answers one verification read after the other with these reader commands, each once a finger is wanted
    // and the next only after fprintd reported the one before.
    bool answerReads(const QStringList& commands, const std::function<void()>& pump = {});
    // Whether a verification wants a finger now.
    bool fingerNeeded();
    // Writes one command to the virtual reader, such as "SCAN a" or "UNPLUG".
    bool send(const QString& command);
    // Another client claims the reader, and lets it go again.
    bool holdReader();
    bool releaseHeldReader();
    // That client verifies any enrolled finger, as sudo through pam_fprintd would, and the print is scanned for
    // it: what fprintd reported to it, such as "verify-match"; empty when its verification did not run.
    QString verifyWithHeldReader(const QString& print);
    // Whether the reader can be claimed now (no one else holds it); claims and releases it to find out.
    bool readerFree();
    // The service leaves the bus; starting it again brings the virtual reader back with the same prints.
    bool stopService();
    bool startService();

private:
    FprintdHarness() = default;
    bool setUp();
    // Calls a method of fprintd on the given connection and waits for the answer.
    QDBusMessage call(const QDBusConnection& connection, const QString& path, const QString& interface,
                      const QString& method, const QVariantList& arguments = {});
    QString devicePath();
    bool serviceRunning();
    // Sends the command to the reader and waits until fprintd reports to the watch.
    bool sendAndAwaitReport(const QString& command, const FprintdStatusWatch& watch);
    // Subscribes a watch to the reader's reports of that name, or ends the subscription.
    void listen(FprintdStatusWatch& watch, const QString& signal, bool on);

    PrivateBus bus_;
    QTemporaryDir folder_;
    std::unique_ptr<QProcess> fprintd_;
    QString failure_;
    FprintdStatusWatch enrollment_;
};

} // namespace hortel::testing
