#pragma once

#include <QLineEdit>

namespace hortel {

class VaultStore;

// A secret shown read-only, masked or revealed. It may be selected, but every copy of it (the copy keys or the
// context menu) goes through the store's clipboard hand-off, which marks it as a secret and clears it again;
// a selection never reaches the desktop's selection buffer and cannot be dragged away.
class SecretValueField final : public QLineEdit {
    Q_OBJECT

public:
    explicit SecretValueField(VaultStore& store, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void copySelection();

    VaultStore& store_;
};

} // namespace hortel
