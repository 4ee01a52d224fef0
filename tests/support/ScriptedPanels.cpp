#include "support/ScriptedPanels.h"

namespace hortel {

// Suspends the panel's coroutine until answer() resumes it.
struct ScriptedPanels::Park {
    std::deque<Open>* open;
    const Answer* answer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) { open->push_back(Open{caller, *answer}); }
    void await_resume() const noexcept {}
};

ScriptedPanels::~ScriptedPanels() {
    while (answer(std::nullopt)) {
    }
}

QCoro::Task<std::optional<QString>> ScriptedPanels::openJsonFile() {
    return show(Shown{Kind::openJsonFile, {}, {}});
}

QCoro::Task<std::optional<QString>> ScriptedPanels::saveFile(QString proposedName) {
    return show(Shown{Kind::saveFile, std::move(proposedName), {}});
}

QCoro::Task<std::optional<QString>> ScriptedPanels::chooseFolder(VaultFolderPanelRequest request) {
    return show(Shown{Kind::chooseFolder, {}, std::move(request)});
}

QCoro::Task<std::optional<QString>> ScriptedPanels::show(Shown shown) {
    shown_.push_back(std::move(shown));
    if (!script_.empty()) {
        std::optional<QString> scripted = std::move(script_.front());
        script_.pop_front();
        co_return scripted;
    }
    const auto answer = std::make_shared<std::optional<QString>>();
    // A named awaiter: g++ 12 mishandles non-trivial temporaries inside co_await expressions.
    Park park{&open_, &answer};
    co_await park;
    // This object may be in its destructor now; only the frame's own answer is used.
    co_return *answer;
}

bool ScriptedPanels::answer(std::optional<QString> answer) {
    if (open_.empty())
        return false;
    Open open = std::move(open_.front());
    open_.pop_front();
    *open.answer = std::move(answer);
    open.caller.resume();
    return true;
}

} // namespace hortel
