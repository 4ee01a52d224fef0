#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace hortel {

// Ends the program on SIGTERM, SIGINT and SIGHUP the way its "Beenden" does: through the event loop's quit,
// so the session finishes (the store locks and clears its clipboard copy) before the program ends. The
// signal handler only writes to a pipe; the quit runs on the GUI thread. One route per process at a time.
class TerminationSignalRoute final : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignalRoute(std::function<void()> quit, QObject* parent = nullptr);
    // Puts the handlers back that were there before.
    ~TerminationSignalRoute() override;

    TerminationSignalRoute(const TerminationSignalRoute&) = delete;
    TerminationSignalRoute& operator=(const TerminationSignalRoute&) = delete;

private:
    void arrived();

    std::function<void()> quit_;
    int readEnd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace hortel
