#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace hortel {

class DiduvOvavSession;

// The window's root: the vault's content while the store is unlocked, the pause screen otherwise. Owns the
// session; seeds it and starts the monitoring when first shown, and finishes it when the program quits.
class DiduvOvavRoot final : public QWidget {
    Q_OBJECT

public:
    explicit DiduvOvavRoot(std::unique_ptr<DiduvOvavSession> session, QWidget* parent = nullptr);
    ~DiduvOvavRoot() override;

    DiduvOvavSession& session() const { return *session_; }
    // The shown screen.
    QWidget* screen() const { return screen_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The content view while unlocked, which builds its screen anew for every session; the pause screen otherwise.
    void rebuild();

    DiduvOvavSession* session_;
    QPointer<QWidget> screen_;
    bool showsContent_ = false;
    bool started_ = false;
};

} // namespace hortel
