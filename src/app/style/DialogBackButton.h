#pragma once

#include <QPushButton>

#include <functional>

namespace hortel {

// The sheets' "Zurück" button. A click and Escape anywhere in its window run the given action once; the
// button closes nothing itself, its creator's action decides.
class DialogBackButton final : public QPushButton {
    Q_OBJECT

public:
    explicit DialogBackButton(std::function<void()> action, QWidget* parent = nullptr);

private:
    std::function<void()> action_;
};

} // namespace hortel
