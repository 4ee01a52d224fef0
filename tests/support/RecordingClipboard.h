#pragma once

#include "desktop/VaultClipboard.h"

#include <QStringList>

#include <optional>

namespace hortel {

// An in-memory clipboard that records what the store did and lets a test copy something as another program.
class RecordingClipboard final : public VaultClipboard {
public:
    int changeCount() const override { return changeCount_; }
    void write(const QString& text) override;
    void clear() override;
    bool holds(const QString& text) const override { return content_ == text; }

    // Another program copies text (or empties the clipboard with nothing).
    void simulateForeignCopy(std::optional<QString> text);

    std::optional<QString> content() const { return content_; }
    // Whether the content came from write(), which marks it as a secret.
    bool contentMarkedSecret() const { return markedSecret_; }
    const QStringList& writes() const { return writes_; }
    int clears() const { return clears_; }

private:
    std::optional<QString> content_;
    bool markedSecret_ = false;
    int changeCount_ = 0;
    QStringList writes_;
    int clears_ = 0;
};

} // namespace hortel
