#pragma once

#include "desktop/VaultClipboard.h"

#include <QMimeData>
#include <QObject>
#include <QPointer>

namespace hortel {

// The desktop's clipboard. Its change count moves only for changes made by others: a change notice that finds
// the clipboard still holding what this object put there is the (possibly late) echo of its own write or
// clear. Without a GUI application it holds nothing and changes nothing.
class SystemVaultClipboard final : public QObject, public VaultClipboard {
    Q_OBJECT

public:
    SystemVaultClipboard();

    int changeCount() const override { return foreignChanges_; }
    void write(const QString& text) override;
    // Leaves the clipboard with nothing in it, held by this object, so the notice of the clear is known as ours.
    void clear() override;
    bool holds(const QString& text) const override;

    // The marker that asks clipboard managers and history tools to skip the value.
    static QString secretHintFormat() { return QStringLiteral("x-kde-passwordManagerHint"); }

private:
    void put(QMimeData* content);
    void changed();

    int foreignChanges_ = 0;
    // What this object put on the clipboard; the clipboard owns it and deletes it once it is replaced.
    QPointer<QMimeData> put_;
};

} // namespace hortel
