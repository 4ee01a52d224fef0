/*
 * Tests the demo session. Only a valid demo configuration builds one, and seeding creates the
 * sample folder and three entries once. Resume unlocks under a new session ID and starts
 * monitoring, and finish locks and wipes the in-memory data. A destroyed session completes tasks
 * waiting on the store, each session gets its own root, and a full run leaves nothing on disk.
 * Sessions come from the fixture's makeSession, and tasks are driven through observe and finish.
 */
#include "shell/DiduvOvavSession.h"

#include "app/shell/DemoSessionFixture.h"
#include "config/VaultProductConfigurationError.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace hortel {
namespace {

using Mode = VaultProductConfiguration::Mode;

using DiduvOvavSessionTest = DemoSessionFixture;

// Copies every field of a configuration except mode and branding, so a test can pair a chosen mode
// with deliberately broken branding.
VaultProductConfiguration reshaped(const VaultProductConfiguration& base, Mode mode,
                                   VaultProductConfiguration::Branding branding) {
    return VaultProductConfiguration(mode, std::move(branding), base.bundleIdentifier(), base.teamIdentifier(),
                                     base.storageNamespace(), base.preferencesSuite(), base.bookmarkKey(),
                                     base.biometricService(), base.keychainAccessGroup(),
                                     base.legacyDirectoryComponents(), base.legacyNames(), base.cloudKit(),
                                     base.version(), base.artifactName(), base.downloadPage());
}

TEST_F(DiduvOvavSessionTest, OnlyAValidDemoConfigurationBuildsASession) {
    VaultProductConfiguration::Branding broken = VaultProductConfiguration::isolatedDemo().branding();
    broken.accent = QStringLiteral("#12345");
    // A product mode is refused with identityMismatch even when its branding is also invalid, so
    // the mode check decides first. A demo with broken branding gets invalid, and both demo
    // configurations build.
    const struct {
        const char* what;
        VaultProductConfiguration product;
        std::optional<VaultProductConfigurationError::Code> error;
    } cases[] = {
        {"maker's product", VaultProductConfiguration::morvane(),
         VaultProductConfigurationError::Code::identityMismatch},
        {"starter product", VaultProductConfiguration::morvaneStarter(),
         VaultProductConfigurationError::Code::identityMismatch},
        {"product that is also invalid", reshaped(VaultProductConfiguration::isolatedDemo(), Mode::product, broken),
         VaultProductConfigurationError::Code::identityMismatch},
        {"invalid demo", reshaped(VaultProductConfiguration::isolatedDemo(), Mode::isolatedDemo, broken),
         VaultProductConfigurationError::Code::invalid},
        {"isolated demo", VaultProductConfiguration::isolatedDemo(), std::nullopt},
        {"maker's demo", VaultProductConfiguration::morvaneDemo(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<VaultProductConfigurationError::Code> error;
        try {
            const auto session = makeSession(c.product);
            // A built session starts locked, with automatic sync, usesCloudKit and biometric
            // unlock all off.
            EXPECT_EQ(session->store().state(), State::locked);
            EXPECT_FALSE(session->store().automaticSync());
            EXPECT_FALSE(session->store().usesCloudKit());
            EXPECT_FALSE(session->store().biometricUnlock());
        } catch (const VaultProductConfigurationError& e) {
            error = e.code();
        }
        // Exceptions of any other type are not caught here and fail the test.
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(DiduvOvavSessionTest, SeedingCreatesOneFolderAndThreeEntriesOnce) {
    const auto session = makeSession();
    const auto first = observe(session->seed());
    // A second seed while the first is pending completes at once and starts no second seeding.
    const auto during = observe(session->seed());
    EXPECT_TRUE(during->done);
    finish(first);
    // Seeding again after completion must add no folder or entries, as the size checks below
    // confirm.
    seed(*session);

    VaultStore& store = session->store();
    ASSERT_EQ(store.state(), State::unlocked);
    ASSERT_EQ(store.vault().folders.size(), 1);
    const Folder& folder = store.vault().folders.first();
    EXPECT_EQ(folder.name, QStringLiteral("Beispiele"));
    QStringList titles;
    for (const VaultEntry& entry : store.vault().entries) {
        titles << entry.title;
        EXPECT_EQ(entry.folderID, folder.id) << entry.title.toStdString();
    }
    titles.sort();
    EXPECT_EQ(titles, QStringList({QStringLiteral("Beispiel-Bankkonto"), QStringLiteral("Beispiel-Login"),
                                   QStringLiteral("Beispiel-Schlüssel")}));
    EXPECT_EQ(store.syncStatus(), QStringLiteral("Demo mit Beispieldaten."));
    EXPECT_EQ(store.backupStatus(), QStringLiteral("Änderungen werden beim Beenden verworfen."));
    // The seeded vault occupies at least one memory cipher slot.
    EXPECT_GE(session->memoryCipherSlots(), 1);
}

TEST_F(DiduvOvavSessionTest, ResumeUnlocksWithANewSessionAndStartsMonitoring) {
    // Runs with monitoring on and off, resetting the counter because both rounds share the
    // fixture.
    for (const bool monitors : {true, false}) {
        SCOPED_TRACE(monitors ? "monitoring" : "no monitoring");
        monitorsStarted = 0;
        const auto session = makeSession(VaultProductConfiguration::isolatedDemo(), monitors);
        VaultStore& store = session->store();

        seed(*session);
        const QUuid seeded = store.sessionID();
        store.lock(QStringLiteral("Test"));
        ASSERT_EQ(store.state(), State::locked);
        const QUuid locked = store.sessionID();

        int resumingChanges = 0;
        QObject::connect(session.get(), &DiduvOvavSession::isResumingChanged, [&] { ++resumingChanges; });
        // isResumingChanged fires once when resuming starts and once when it ends, hence the count
        // of 2 below.
        const auto resuming = observe(session->resume());
        EXPECT_TRUE(session->isResuming());
        // A second press while the first runs does nothing.
        EXPECT_TRUE(observe(session->resume())->done);
        finish(resuming);

        EXPECT_EQ(store.state(), State::unlocked);
        EXPECT_FALSE(session->isResuming());
        EXPECT_EQ(resumingChanges, 2);
        // The ID after resume differs from both the seeded session's and the locked session's.
        EXPECT_NE(store.sessionID(), seeded);
        EXPECT_NE(store.sessionID(), locked);
        EXPECT_EQ(store.vault().entries.size(), 3);
        EXPECT_EQ(monitorsStarted, monitors ? 1 : 0);

        // While unlocked, resume changes nothing.
        const QUuid unlocked = store.sessionID();
        // Resuming an unlocked store keeps the session ID and emits no resuming change.
        finish(observe(session->resume()));
        EXPECT_EQ(store.sessionID(), unlocked);
        EXPECT_EQ(resumingChanges, 2);
    }
}

TEST_F(DiduvOvavSessionTest, ResumeDoesNothingInSetUp) {
    const auto session = makeSession();
    // Startup discovery without seeding leaves the store in setup, which resume must not leave.
    finish(observe(session->store().discoverStartup()));
    ASSERT_EQ(session->store().state(), State::setup);
    finish(observe(session->resume()));
    EXPECT_EQ(session->store().state(), State::setup);
    EXPECT_FALSE(session->isResuming());
}

TEST_F(DiduvOvavSessionTest, FinishLocksAndWipesTheMemory) {
    const auto session = makeSession();
    seed(*session);
    // Monitoring is started explicitly so finish can be shown to stop it.
    session->startMonitoring();
    ASSERT_EQ(monitorsStarted, 1);
    // finish locks the store, drops every memory cipher slot, stops the monitor and empties the
    // entries.
    session->finish();
    EXPECT_EQ(session->store().state(), State::locked);
    EXPECT_EQ(session->memoryCipherSlots(), 0);
    EXPECT_EQ(monitorsStopped, 1);
    EXPECT_TRUE(session->store().vault().entries.isEmpty());
}

// A session that goes away while seeding or resuming waits for the store ends that task instead of leaving it
// suspended for good.
TEST_F(DiduvOvavSessionTest, ASessionThatGoesEndsTheTaskThatWaitsForTheStore) {
    const struct {
        const char* what;
        // Each case returns a task still waiting for the store to finish authenticating.
        std::function<QCoro::Task<>(DiduvOvavSession&)> start;
    } cases[] = {
        {"seeding", [](DiduvOvavSession& session) { return session.seed(); }},
        {"resuming",
         [this](DiduvOvavSession& session) {
             // Seeds fully before locking, so the resume has a vault to unlock.
             seed(session);
             session.store().lock();
             return session.resume();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        monitorsStarted = 0;
        auto session = makeSession();
        const auto waiting = observe(c.start(*session));
        ASSERT_TRUE(session->store().isAuthenticating());
        ASSERT_FALSE(waiting->done);
        // Destroying the session must complete the waiting task right away, without error and
        // without starting a monitor.
        session.reset();
        EXPECT_TRUE(waiting->done);
        EXPECT_FALSE(waiting->error);
        EXPECT_EQ(monitorsStarted, 0);
        // Drains leftover posted work and events so they do not spill into the next case.
        scheduler->runPosted();
        QCoreApplication::processEvents();
    }
}

TEST_F(DiduvOvavSessionTest, SessionsHaveTheirOwnRoots) {
    const auto first = makeSession();
    const auto second = makeSession();
    // Each root is the fixed base plus an upper-case 36-character UUID, so roots differ and the
    // length is the base's plus 36.
    EXPECT_NE(first->root(), second->root());
    EXPECT_TRUE(first->root().startsWith(QStringLiteral("/diduv-ovav-memory/isolated-diduv-ovav-")));
    EXPECT_EQ(first->root().size(), QStringLiteral("/diduv-ovav-memory/isolated-diduv-ovav-").size() + 36);
    EXPECT_EQ(first->root().right(36), first->root().right(36).toUpper());
    seed(*first);
    // Seeding the first session leaves the second's memory empty, and each ends with its own three
    // entries.
    EXPECT_EQ(second->memoryCipherSlots(), 0);
    seed(*second);
    EXPECT_EQ(second->store().vault().entries.size(), 3);
    EXPECT_EQ(first->store().vault().entries.size(), 3);
}

// Sets the home and XDG folders for the test's duration.
class ScopedHome {
public:
    // Saves each variable's value and whether it was set. It then points HOME at the given folder
    // and every other listed variable at a subfolder named after the variable.
    explicit ScopedHome(const QString& home) {
        for (const char* name : names) {
            saved_.append(qgetenv(name));
            wasSet_.append(qEnvironmentVariableIsSet(name));
        }
        qputenv("HOME", home.toUtf8());
        for (const char* name : names)
            if (qstrcmp(name, "HOME") != 0)
                qputenv(name, (home + QLatin1Char('/') + QString::fromLatin1(name)).toUtf8());
    }
    // Restores saved values and unsets variables that were unset before, so later tests see the
    // original environment.
    ~ScopedHome() {
        for (std::size_t i = 0; i < std::size(names); ++i) {
            if (wasSet_[qsizetype(i)])
                qputenv(names[i], saved_[qsizetype(i)]);
            else
                qunsetenv(names[i]);
        }
    }

private:
    static constexpr const char* names[] = {"HOME",           "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                            "XDG_CACHE_HOME", "XDG_STATE_HOME",  "XDG_RUNTIME_DIR"};
    QList<QByteArray> saved_;
    QList<bool> wasSet_;
};

TEST_F(DiduvOvavSessionTest, ADemoRunWritesNothingToDisk) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedHome scoped(home.path());
    {
        // The temporary base is the home folder as well, so anything the session wrote there would
        // show up in the walk below.
        const auto session = makeSession(VaultProductConfiguration::isolatedDemo(), true, home.path());
        seed(*session);
        session->store().lock();
        finish(observe(session->resume()));
        ASSERT_EQ(session->store().state(), State::unlocked);
        session->finish();
    }
    QStringList found;
    // Walks every entry recursively, hidden and system ones included, so any file the run created
    // under home would appear in the list.
    for (QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        found << it.next();
    EXPECT_EQ(found, QStringList());
}

} // namespace
} // namespace hortel
