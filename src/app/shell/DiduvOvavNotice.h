#pragma once

#include <QLabel>

namespace hortel {

// The demo banner: only sample data may be entered. Shown on the pause screen, in the vault window and in the
// entry editor.
class DiduvOvavNotice final : public QLabel {
    Q_OBJECT

public:
    explicit DiduvOvavNotice(QWidget* parent = nullptr);
};

} // namespace hortel
