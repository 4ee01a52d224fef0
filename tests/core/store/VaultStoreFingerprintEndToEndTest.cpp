#include "core/biometric/FprintdTestSupport.h"
#include "core/store/VaultStoreUnlockSupport.h"

#include "biometric/NativeBiometricEntitlements.h"
#include "biometric/VaultBiometricError.h"
#include "biometric/VaultBiometricUnlock.h"
#include "folder-transport/VaultSyncTransport.h"
#include "foundation/Base64.h"
#include "foundation/SecureBytes.h"
#include "session/ApplicationStateSource.h"
#include "session/DesktopSessionMonitor.h"
#include "support/ProcessMemory.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

namespace hortel::testing {
namespace {

using Error = VaultBiometricError;
using State = VaultStore::State;

const QString missingDiagnostic = VaultBiometricPresence(VaultBiometricPresence::Case::missing).diagnostic();

// A store of a product build over real files in a temporary folder, with the real fprintd for the finger and
// the Touch ID items in the store's own memory: the vault was created with the master password and fingerprint
// unlock set up in that session.
class VaultStoreFingerprintEndToEndTest : public FprintdFixture {
protected:
    void SetUp() override {
        FprintdFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(folder.isValid() && outside.isValid());
        // Home and temporary folders of the test's own, so that whatever lands there can be searched whole.
        savedHome = qgetenv("HOME");
        savedTemp = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir(outside.path()).mkpath(QStringLiteral("home")) &&
                    QDir(outside.path()).mkpath(QStringLiteral("tmp")));
        qputenv("HOME", QFile::encodeName(outside.filePath(QStringLiteral("home"))));
        qputenv("TMPDIR", QFile::encodeName(outside.filePath(QStringLiteral("tmp"))));
        VaultStore::Dependencies deps;
        deps.product = product;
        deps.storageURL = folder.filePath(QStringLiteral("vault.json"));
        deps.clock = clock;
        deps.scheduler = scheduler;
        deps.clipboard = std::make_shared<RecordingClipboard>();
        deps.syncTransport = std::make_shared<VaultSyncTransport>();
        deps.biometricUnlock = VaultBiometricUnlock::native(product.biometricService(), product.keychainAccessGroup(),
                                                            NativeBiometricEntitlements::current(), fprintd->bus());
        store = std::make_unique<VaultStore>(std::move(deps));
        VaultStoreTestAccess::setKeyDerivation(*store, derivation.function());
        ASSERT_TRUE(settle([&] { return store->biometricCapability() == VaultBiometricCapability::canAttempt(); }));

        VaultStoreTestAccess::setState(*store, State::setup);
        store->create(password);
        ASSERT_TRUE(settle([&] { return store->state() == State::unlocked && !store->isAuthenticating(); }));
        key = VaultStoreTestAccess::key(*store)->rawBytes();
        store->enrollBiometricUnlock();
        ASSERT_TRUE(fprintd->scanWhenVerifying(ownPrint, pump()));
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
        ASSERT_EQ(store->biometricStatus(), enrolledText);
        store->lock();
    }

    void TearDown() override {
        store.reset();
        if (!savedHome.isNull())
            qputenv("HOME", savedHome);
        if (savedTemp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", savedTemp);
    }

    // Unlocks with the password, sets fingerprint unlock up again with the owner's print, and locks.
    void setUpAgain() {
        store->unlock(password);
        ASSERT_TRUE(settle([&] { return store->state() == State::unlocked && !store->isAuthenticating(); }));
        store->enrollBiometricUnlock();
        ASSERT_TRUE(fprintd->scanWhenVerifying(ownPrint, pump()));
        ASSERT_TRUE(settle([&] { return store->biometricStatus() == enrolledText; }));
        store->lock();
    }

    std::function<void()> pump() {
        return [this] { scheduler->runPosted(); };
    }
    // Runs queued store work and the event loop, boundedly, until the condition holds.
    bool settle(const std::function<bool()>& condition) {
        return QTest::qWaitFor(
            [&] {
                scheduler->runPosted();
                return condition();
            },
            10000);
    }
    // Lets everything queued run, for checks that nothing more happens.
    void drain() {
        for (int round = 0; round < 20; ++round) {
            scheduler->runPosted();
            QCoreApplication::processEvents();
            QTest::qWait(5);
        }
    }
    void comeToFront() {
        store->handleSessionEvent(VaultSessionEvent::background);
        store->handleSessionEvent(VaultSessionEvent::foreground);
    }
    // The automatic prompt of a new foreground period, its reads answered with the reader commands.
    void promptAnswered(const QStringList& commands) {
        comeToFront();
        ASSERT_TRUE(fprintd->answerReads(commands, pump()));
        ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    }

    static inline const QString enrolledText =
        QStringLiteral("Touch ID für diesen lokalen Hortel auf diesem Mac eingerichtet.");
    static inline const QString unlockedText = QStringLiteral("Lokalen Hortel mit Touch ID entsperrt.");

    const VaultProductConfiguration product = VaultProductConfiguration::morvaneStarter();
    const QString password = QStringLiteral("korrekt Pferd Batterie");
    QTemporaryDir folder;
    QTemporaryDir outside;
    QByteArray savedHome;
    QByteArray savedTemp;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>(*clock);
    FakeDerivation derivation;
    QByteArray key;
    std::unique_ptr<VaultStore> store;
};

TEST_F(VaultStoreFingerprintEndToEndTest, MatchingFingerUnlocksOncePerForegroundPeriod) {
    promptAnswered({QStringLiteral("SCAN ") + ownPrint});
    EXPECT_EQ(store->state(), State::unlocked);
    EXPECT_EQ(store->biometricStatus(), unlockedText);
    EXPECT_EQ(VaultStoreTestAccess::key(*store)->rawBytes(), key);
    EXPECT_TRUE(fprintd->readerFree());

    store->lock();
    store->automaticBiometricViewAppeared(true);
    store->handleSessionEvent(VaultSessionEvent::foreground);
    drain();
    EXPECT_FALSE(fprintd->fingerNeeded()) << "no second prompt in the period of the lock";
    EXPECT_EQ(store->state(), State::locked);

    promptAnswered({QStringLiteral("SCAN ") + ownPrint});
    EXPECT_EQ(store->state(), State::unlocked) << "the next period prompts again";
}

TEST_F(VaultStoreFingerprintEndToEndTest, TypingThePasswordCancelsThePrompt) {
    const std::optional<QString> status = store->biometricStatus();
    comeToFront();
    ASSERT_TRUE(fprintd->waitUntilFingerNeeded(pump()));
    store->updateMasterPasswordDraft(true);
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_TRUE(QTest::qWaitFor([&] { return fprintd->readerFree(); }, 10000));
    drain();
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_EQ(store->biometricStatus(), status);
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStoreFingerprintEndToEndTest, GoingToTheBackgroundHandsTheReaderToOthersAndATouchThereOpensNothing) {
    // The application's activation reaches the store as on the desktop: announced by Qt, heard by the monitor.
    DesktopSessionSources sources;
    sources.events.push_back(std::make_unique<ApplicationStateSource>());
    DesktopSessionMonitor monitor(*store, std::move(sources));
    const auto announce = [](Qt::ApplicationState state) { emit qGuiApp->applicationStateChanged(state); };
    // The first announcement sets the baseline, whatever the platform's state; the lock used up the period it
    // was in, so the prompt comes with the next one.
    announce(Qt::ApplicationActive);
    announce(Qt::ApplicationInactive);
    announce(Qt::ApplicationActive);
    ASSERT_TRUE(fprintd->waitUntilFingerNeeded(pump()));

    announce(Qt::ApplicationInactive);
    // The claim of another client, such as sudo through pam_fprintd, gets the reader within a moment (it takes
    // some milliseconds).
    const bool claimed = QTest::qWaitFor(
        [&] {
            scheduler->runPosted();
            return fprintd->holdReader();
        },
        2000);
    EXPECT_TRUE(claimed) << "fprintd answers the other client that the reader is in use";
    // The owner's finger, laid on the reader for the other client; without its claim, for whoever holds it.
    if (claimed) {
        EXPECT_EQ(fprintd->verifyWithHeldReader(ownPrint), QStringLiteral("verify-match"));
        EXPECT_TRUE(fprintd->releaseHeldReader());
    } else {
        EXPECT_TRUE(fprintd->send(QStringLiteral("SCAN ") + ownPrint));
    }
    drain();
    EXPECT_EQ(store->state(), State::locked);
    EXPECT_FALSE(store->hasDecryptedKey());
    EXPECT_FALSE(store->isAuthenticating());
    EXPECT_EQ(store->biometricStatus(), Error::cancelled().message());
    EXPECT_FALSE(store->errorMessage());

    // Back in front is a new period, which asks for the finger again.
    announce(Qt::ApplicationActive);
    ASSERT_TRUE(fprintd->answerReads({QStringLiteral("SCAN ") + ownPrint}, pump()));
    EXPECT_TRUE(settle([&] { return store->state() == State::unlocked; }));
}

TEST_F(VaultStoreFingerprintEndToEndTest, RefusalsGiveTheirTexts) {
    const QString otherFinger = QStringLiteral("SCAN ") + otherPrint;
    promptAnswered({otherFinger, otherFinger, otherFinger});
    EXPECT_EQ(store->biometricStatus(), Error::authenticationFailed().message());

    ASSERT_TRUE(fprintd->holdReader());
    comeToFront();
    ASSERT_TRUE(settle([&] { return store->biometricStatus() == Error::lockedOut().message(); }));
    ASSERT_TRUE(settle([&] { return !store->isAuthenticating(); }));
    EXPECT_TRUE(fprintd->releaseHeldReader());

    promptAnswered({QStringLiteral("UNPLUG")});
    EXPECT_EQ(store->biometricStatus(), Error::hardwareUnavailable().message());
    ASSERT_TRUE(fprintd->startService());

    EXPECT_EQ(store->state(), State::locked);
    EXPECT_FALSE(store->errorMessage()) << "the automatic road shows no alert";
}

TEST_F(VaultStoreFingerprintEndToEndTest, ChangedFingersOrKeyEnvelopeGiveTheDiagnostic) {
    ASSERT_TRUE(fprintd->enrollOnly({ownFinger, QStringLiteral("left-thumb")}, {ownPrint, ownPrint}));
    comeToFront();
    ASSERT_TRUE(settle([&] { return store->biometricStatus() == missingDiagnostic; }));
    EXPECT_FALSE(fprintd->fingerNeeded());

    // Set up again for the fingers as they are now, then another vault takes the file's place.
    ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {ownPrint}));
    ASSERT_NO_FATAL_FAILURE(setUpAgain());
    const SealedVault other = sealVault(password, VaultPayload(), derivation.function());
    QFile file(folder.filePath(QStringLiteral("vault.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(other.bytes);
    file.close();
    comeToFront();
    ASSERT_TRUE(settle([&] { return store->biometricStatus() == missingDiagnostic; }));
    EXPECT_FALSE(fprintd->fingerNeeded());
}

TEST_F(VaultStoreFingerprintEndToEndTest, AFingerEnrolledAgainUnderItsNameGivesTheDiagnostic) {
    // Another person's print under the owner's finger name leaves fprintd's list of names as it was; the same
    // print enrolled again cannot be told from it.
    bool itemHeld = true;
    for (const QString& print : {otherPrint, ownPrint}) {
        SCOPED_TRACE(print.toStdString());
        if (!std::exchange(itemHeld, false)) {
            ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {ownPrint}));
            ASSERT_NO_FATAL_FAILURE(setUpAgain());
        }
        ASSERT_TRUE(fprintd->enrollOnly({ownFinger}, {print}));
        comeToFront();
        ASSERT_TRUE(settle([&] { return store->biometricStatus() == missingDiagnostic; }));
        drain();
        EXPECT_FALSE(fprintd->fingerNeeded()) << "no prompt for the changed finger";
        EXPECT_EQ(store->state(), State::locked);
        EXPECT_FALSE(store->isAuthenticating());
    }
}

// The files under the folder that hold any of the byte strings.
QStringList filesHolding(const QString& root, const QList<QByteArray>& needles) {
    QStringList found;
    QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        for (const QByteArray& needle : needles)
            if (bytes.contains(needle))
                found << path;
    }
    return found;
}

TEST_F(VaultStoreFingerprintEndToEndTest, TheKeyNeverReachesAFile) {
    promptAnswered({QStringLiteral("SCAN ") + ownPrint});
    ASSERT_EQ(store->state(), State::unlocked);
    const QList<QByteArray> forms{key, base64::encode(key), key.toHex()};
    ASSERT_EQ(QDir::homePath(), outside.filePath(QStringLiteral("home")));
    ASSERT_EQ(QDir::tempPath(), outside.filePath(QStringLiteral("tmp")));
    {
        // The search finds the key where it is.
        QTemporaryDir control;
        QFile planted(control.filePath(QStringLiteral("planted")));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly) && planted.write("x" + base64::encode(key) + "y") > 0);
        planted.close();
        ASSERT_EQ(filesHolding(control.path(), forms), QStringList{planted.fileName()});
    }
    for (const QString& root : {folder.path(), outside.path(), fprintd->folder()})
        EXPECT_EQ(filesHolding(root, forms), QStringList()) << root.toStdString();
}

TEST_F(VaultStoreFingerprintEndToEndTest, AfterAFingerprintUnlockAndALockTheKeyIsOnlyInTheItemsLockedPages) {
    promptAnswered({QStringLiteral("SCAN ") + ownPrint});
    ASSERT_EQ(store->state(), State::unlocked);
    store->lock();
    drain();
    ASSERT_EQ(store->state(), State::locked);

    // From here the test holds the key only masked.
    const MaskedSecret raw(key);
    std::optional<MaskedSecret> text;
    {
        const SecureBytes encoded(base64::encode(key));
        text.emplace(encoded.bytes());
    }
    secureWipe(key);
    const auto where = [](const QList<MemoryFinding>& findings) {
        QStringList lines;
        for (const MemoryFinding& finding : findings)
            lines << QString::number(finding.address, 16) + QStringLiteral(" in ") + finding.mapping;
        return lines.join(u'\n').toStdString();
    };
    const QList<MemoryFinding> rawCopies = findInProcessMemory(raw);
    EXPECT_TRUE(rawCopies.isEmpty()) << where(rawCopies);
    const QList<MemoryFinding> textCopies = findInProcessMemory(*text);
    QList<MemoryFinding> outside;
    std::copy_if(textCopies.begin(), textCopies.end(), std::back_inserter(outside),
                 [](const MemoryFinding& finding) { return !finding.lockedAndUndumped; });
    EXPECT_TRUE(outside.isEmpty()) << where(outside);
    // The search finds the copy that must be there: the item's.
    EXPECT_EQ(textCopies.size() - outside.size(), 1) << where(textCopies);
}

} // namespace
} // namespace hortel::testing
