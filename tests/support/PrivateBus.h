#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariantList>

#include <memory>
#include <vector>

namespace hortel::testing {

// Makes the process end when the test program ends, also when it ends abruptly (an abort, a crash), so that no
// bus or service of a test outlives it. Call before start().
void endWithThisProgram(QProcess& process);

// A message bus of the test's own: a dbus-daemon that starts no services by itself, with fake services from
// python3-dbusmock on it. Everything it starts ends with it; the machine's buses are never touched.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // Empty when the bus is up, else why not.
    const QString& failure() const { return failure_; }
    // The test's connection; the code under test gets this same one.
    QDBusConnection connection() const;
    // Where other processes and private connections reach the bus.
    const QString& address() const { return address_; }

    // Starts a dbusmock process with the arguments (a template, or a name, path and interface) and waits,
    // boundedly, until it owns busName. False, with failure() set, when it does not.
    bool startMock(const QStringList& arguments, const QString& busName);
    // Ends the mock that owns busName and waits until the name is gone.
    bool stopMock(const QString& busName);

    // Calls a method of a mock (or the object it mocks) and waits for the answer; false when it fails.
    bool call(const QString& service, const QString& path, const QString& interface, const QString& method,
              const QVariantList& arguments = {});
    // Makes the mock at path emit a signal through dbusmock's own interface.
    bool emitSignal(const QString& service, const QString& path, const QString& interface, const QString& name,
                    const QString& signature, const QVariantList& arguments);

private:
    struct Mock {
        QString busName;
        std::unique_ptr<QProcess> process;
    };

    static void end(QProcess& process);

    QTemporaryDir folder_;
    QProcess daemon_;
    QString address_;
    QString connectionName_;
    QString failure_;
    std::vector<Mock> mocks_;
};

} // namespace hortel::testing
