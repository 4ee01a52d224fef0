/*
 * Exercises ScriptedPanels, which answers file panels from scripted answers in the order they were
 * queued. It records every panel it shows, with its kind and arguments. A panel with no scripted
 * answer stays open until answer() is called. observe() wraps the returned task in a TaskOutcome
 * whose done and value show whether it has finished and with what. An empty answer means the panel
 * was cancelled, and any panel still open closes as cancelled when the ScriptedPanels object is
 * destroyed.
 */
#include "support/ScriptedPanels.h"
#include "support/TaskOutcome.h"

#include <gtest/gtest.h>

namespace hortel {
namespace {

using Kind = ScriptedPanels::Kind;

TEST(ScriptedPanels, ScriptedAnswersCloseAtOnceInOrder) {
    ScriptedPanels panels;
    panels.script(QStringLiteral("/home/a/backup.json"));
    // An empty optional scripts a cancel, so the second panel shown finishes with no path.
    panels.script(std::nullopt);

    auto opened = observe(panels.openJsonFile());
    auto cancelled = observe(panels.saveFile(QStringLiteral("Hortel.json")));
    EXPECT_EQ(opened->value, std::optional<QString>(QStringLiteral("/home/a/backup.json")));
    // value nests two optionals: the outer one is set once the panel has finished, and the inner
    // one is empty when the panel was cancelled.
    ASSERT_TRUE(cancelled->value.has_value());
    EXPECT_FALSE(cancelled->value->has_value());
    ASSERT_EQ(panels.shown().size(), 2u);
    EXPECT_EQ(panels.shown()[1].kind, Kind::saveFile);
    EXPECT_EQ(panels.shown()[1].proposedName, QStringLiteral("Hortel.json"));
}

TEST(ScriptedPanels, AnUnscriptedPanelStaysOpenUntilAnswered) {
    ScriptedPanels panels;
    auto chosen = observe(panels.chooseFolder(
        {QStringLiteral("Sicherungsordner freigeben"), QStringLiteral("Ordner freigeben"), QStringLiteral("/b")}));
    EXPECT_FALSE(chosen->done);
    EXPECT_EQ(panels.openCount(), 1);
    EXPECT_EQ(panels.shown().front().folder.prompt, QStringLiteral("Ordner freigeben"));

    ASSERT_TRUE(panels.answer(QStringLiteral("/b")));
    EXPECT_EQ(chosen->value, std::optional<QString>(QStringLiteral("/b")));
    // answer() returns false when no panel is open, so the panel answered just before is no longer
    // pending.
    EXPECT_FALSE(panels.answer(std::nullopt));
}

TEST(ScriptedPanels, PanelsStillOpenCloseAsCancelledWhenThePanelsGo) {
    // The outcome is declared outside the block so it outlives the panels and can be checked after
    // they are destroyed.
    std::shared_ptr<TaskOutcome<std::optional<QString>>> open;
    {
        ScriptedPanels panels;
        open = observe(panels.openJsonFile());
        EXPECT_FALSE(open->done);
    }
    ASSERT_TRUE(open->value.has_value());
    EXPECT_FALSE(open->value->has_value());
}

} // namespace
} // namespace hortel
