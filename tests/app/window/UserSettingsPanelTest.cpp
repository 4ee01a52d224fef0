/*
 * Tests how UserSettingsPanel::installed finds a desktop's user-accounts settings panel from lists
 * of application-entry folders and program folders, here both inside one temporary directory. A
 * panel is offered only when a known desktop entry and its matching program are both present, and
 * the result holds the program's full path and its arguments. open() then starts that program; the
 * test program is a shell script that records its arguments in a file the test waits for.
 */
#include "window/UserSettingsPanel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace hortel {
namespace {

// Application and program folders of the test's own, filled as a desktop would be.
class UserSettingsPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkpath creates both folders, which each test starts with empty.
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("applications")) &&
                    QDir(folder.path()).mkpath(QStringLiteral("bin")));
    }

    QString applications() const { return folder.filePath(QStringLiteral("applications")); }
    QString programs() const { return folder.filePath(QStringLiteral("bin")); }

    void installEntry(const QString& name) {
        QFile entry(QDir(applications()).filePath(name));
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        // Contents are minimal; the cases differ only in the entry's file name.
        entry.write("[Desktop Entry]\nType=Application\n");
    }
    // A program that writes its arguments into a file named after it.
    void installProgram(const QString& name) {
        QFile program(QDir(programs()).filePath(name));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script writes its arguments to NAME.opened.part and then renames it to NAME.opened,
        // so a reader never sees the file half-written.
        program.write("#!/bin/sh\necho \"$@\" > \"" + QFile::encodeName(folder.filePath(name + ".opened")) +
                      ".part\" && mv \"" + QFile::encodeName(folder.filePath(name + ".opened")) + ".part\" \"" +
                      QFile::encodeName(folder.filePath(name + ".opened")) + "\"\n");
        // Closed first so the whole script is written before it is marked executable.
        program.close();
        // The execute bit lets the shell start the script as a program.
        ASSERT_TRUE(program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    std::optional<UserSettingsPanel> installed() const {
        // Only the test's own folders are passed as search lists.
        return UserSettingsPanel::installed({applications()}, {programs()});
    }

    QTemporaryDir folder;
};

TEST_F(UserSettingsPanelTest, FindsTheDesktopsUsersPanelOnlyWithItsProgram) {
    struct Case {
        const char* name;
        QStringList entries;
        QStringList programs;
        // The program found and its argument; nothing when no panel is offered.
        std::optional<std::pair<QString, QString>> panel;
    };
    // Entry and program must pair up: gnome-users-panel or gnome-user-accounts-panel with
    // gnome-control-center, kcm_users with systemsettings or systemsettings5; the argument follows
    // the entry (users, user-accounts, kcm_users), and either half alone gives nothing.
    const std::vector<Case> cases = {
        {"nothing installed", {}, {}, std::nullopt},
        {"an entry without its program", {"gnome-users-panel.desktop"}, {}, std::nullopt},
        {"a program without the entry", {}, {"gnome-control-center"}, std::nullopt},
        {"GNOME", {"gnome-users-panel.desktop"}, {"gnome-control-center"}, std::pair{"gnome-control-center", "users"}},
        {"GNOME before 40",
         {"gnome-user-accounts-panel.desktop"},
         {"gnome-control-center"},
         std::pair{"gnome-control-center", "user-accounts"}},
        {"Plasma 6", {"kcm_users.desktop"}, {"systemsettings"}, std::pair{"systemsettings", "kcm_users"}},
        {"Plasma 5", {"kcm_users.desktop"}, {"systemsettings5"}, std::pair{"systemsettings5", "kcm_users"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied before each case so the previous case's files do not count.
        for (const QString& folderPath : {applications(), programs()})
            for (const QString& name : QDir(folderPath).entryList(QDir::Files))
                ASSERT_TRUE(QFile::remove(QDir(folderPath).filePath(name)));
        for (const QString& entry : c.entries)
            installEntry(entry);
        for (const QString& program : c.programs)
            installProgram(program);
        const std::optional<UserSettingsPanel> panel = installed();
        // Presence must match first; ASSERT stops here so an absent optional is never read.
        ASSERT_EQ(panel.has_value(), c.panel.has_value());
        if (panel) {
            // The program is the absolute path inside the program folder, not just its name.
            EXPECT_EQ(panel->program, QDir(programs()).filePath(c.panel->first));
            EXPECT_EQ(panel->arguments, QStringList{c.panel->second});
        }
    }
}

TEST_F(UserSettingsPanelTest, OpensThePanelOnItsOwn) {
    installEntry(QStringLiteral("gnome-users-panel.desktop"));
    installProgram(QStringLiteral("gnome-control-center"));
    const std::optional<UserSettingsPanel> panel = installed();
    ASSERT_TRUE(panel);
    // open() reports at once; whether the program really ran is seen from the file it writes.
    ASSERT_TRUE(panel->open());
    QFile opened(folder.filePath(QStringLiteral("gnome-control-center.opened")));
    // A wait for the started program only.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.exists(); }, 10000));
    ASSERT_TRUE(opened.open(QIODevice::ReadOnly));
    // echo writes the single argument followed by a newline.
    EXPECT_EQ(opened.readAll(), QByteArray("users\n"));
}

} // namespace
} // namespace hortel
