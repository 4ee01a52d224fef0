/*
 * Checks the vault actions menu and the fingerprint help sheet. Each menu test rebuilds the store
 * with a chosen product, cloud setting and biometric setup through open(), fills one shared QMenu
 * through fill(), and reads it back with shown() and item(). The menu's contents are checked for
 * every configuration, its enabled states are checked against live store flags, and triggered
 * items are checked to reach the help callback or lock the store. The FingerprintHelpSheet tests
 * check when the settings button is offered, the order of the sheet's texts, and that navigation
 * goes through the given opener exactly once.
 */
#include "window/VaultActionsMenu.h"

#include "biometric/VaultFingerprintHelp.h"
#include "window/FingerprintHelpSheet.h"
#include "window/UserSettingsPanel.h"

#include "core/store/StoreTestSupport.h"
#include "support/BiometricDoubles.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace hortel {
namespace {

using testing::StoreFixture;

// One menu line: "-" for a divider, "[text]" for a text line, "(item)" for a disabled item.
QStringList shown(const QMenu& menu) {
    // Flattens the menu into one string per action, in menu order, so a whole configuration can be
    // compared with a single EXPECT_EQ; the divider test comes first, so a separator is never
    // reported as a text line.
    QStringList lines;
    for (const QAction* action : menu.actions()) {
        if (action->isSeparator())
            lines << QStringLiteral("-");
        else if (action->property("textLine").toBool())
            lines << QLatin1Char('[') + action->text() + QLatin1Char(']');
        else if (!action->isEnabled())
            lines << QLatin1Char('(') + action->text() + QLatin1Char(')');
        else
            lines << action->text();
    }
    return lines;
}

// Returns the first action whose text matches exactly, or nullptr when none does; callers
// dereference the result directly, so a renamed item crashes the test instead of failing it.
QAction* item(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Cloud setup for open(): off leaves cloud use disabled, unconfigured enables it without a
// configuration, configured also installs the test configuration.
enum class Cloud { off, unconfigured, configured };
// Biometric setup for open(): none installs no unlock service, unavailable installs one that
// reports notEnrolled, and usableWithStatus additionally sets a status text after the session
// opens.
enum class Biometrics { none, unavailable, usable, usableWithStatus };

class VaultActionsMenuTest : public StoreFixture {
protected:
    // Replaces the store on every call, so a loop over cases starts each row from a freshly built
    // store.
    void open(bool demo, Cloud cloud, Biometrics biometrics) {
        store = makeStore([&](VaultStore::Dependencies& deps) {
            if (demo)
                deps.product = VaultProductConfiguration::isolatedDemo();
            deps.useCloudKit = cloud != Cloud::off;
            if (cloud == Cloud::configured)
                deps.cloudKitConfiguration = testing::testCloudConfiguration();
            if (biometrics != Biometrics::none) {
                // The same scripted biometrics object serves every row, so the error from an
                // earlier "unavailable" row is cleared before it can leak into a "usable" row.
                touchID.unavailable.reset();
                if (biometrics == Biometrics::unavailable)
                    touchID.unavailable = VaultBiometricError::notEnrolled();
                deps.biometricUnlock = touchID.service;
            }
        });
        // Drains work queued while the store was built before the session is opened.
        scheduler->runPosted();
        VaultStoreTestAccess::openSession(*store, VaultPayload(), std::nullopt);
        // The status is set after openSession, on the open session, which is what makes it show as
        // an extra text line.
        if (biometrics == Biometrics::usableWithStatus)
            VaultStoreTestAccess::setBiometricStatus(*store, QStringLiteral("Touch ID bereit."));
    }

    void fill() {
        // The first callback counts help requests so triggering the fingerprint item can be
        // observed; the second supplies no parent window.
        fillActionsMenu(menu, *store, store->product(),
                        {[this] { ++helpShown; }, [] { return static_cast<QWindow*>(nullptr); }});
    }

    testing::ScriptedBiometrics touchID;
    std::unique_ptr<VaultStore> store;
    QMenu menu;
    int helpShown = 0;
};

// In the demo the menu shrinks to the single lock item; otherwise the cloud block, the common
// items, the biometric items, any biometric text line and the lock item appear in that order. An
// unconfigured cloud shows the activation item disabled, and without a usable biometric service
// the set-up and remove items are disabled while fingerprint management stays enabled.
TEST_F(VaultActionsMenuTest, HoldsTheItemsForEachConfiguration) {
    const QString notConfigured =
        QStringLiteral("[CloudKit ist noch nicht konfiguriert; der lokale Hortel bleibt verfügbar.]");
    const QString configured = QStringLiteral("[CloudKit konfiguriert, noch nicht für diesen lokalen Hortel "
                                              "aktiviert. Beide Macs benötigen die aktuelle Hortel-Version.]");
    const QStringList common{"Gesamten Hortel drucken …", "Synchronisation prüfen",     "Sicherung exportieren",
                             "Sicherung einspielen",      "Sicherungsordner freigeben", "-"};
    const QStringList touchIDOff{"(Touch ID einrichten)", "(Touch-ID-Freigabe entfernen)",
                                 "Weitere Fingerabdrücke verwalten"};
    const QStringList touchIDOn{"Touch ID einrichten", "Touch-ID-Freigabe entfernen",
                                "Weitere Fingerabdrücke verwalten"};
    const QStringList lock{"-", "Sperren"};
    const QString activate = QStringLiteral("Direkten iCloud-Abgleich aktivieren");
    const struct {
        const char* what;
        bool demo;
        Cloud cloud;
        Biometrics biometrics;
        QStringList lines;
    } cases[] = {
        {"demo", true, Cloud::configured, Biometrics::usable, {"Sperren"}},
        {"no cloud, no Touch ID", false, Cloud::off, Biometrics::none, common + touchIDOff + lock},
        {"cloud without configuration", false, Cloud::unconfigured, Biometrics::none,
         QStringList{"(" + activate + ")", notConfigured, "-"} + common + touchIDOff + lock},
        {"configured cloud", false, Cloud::configured, Biometrics::none,
         QStringList{activate, configured, "-"} + common + touchIDOff + lock},
        {"Touch ID unavailable", false, Cloud::off, Biometrics::unavailable,
         common + touchIDOff + QStringList{"[" + VaultBiometricError::notEnrolled().message() + "]"} + lock},
        {"Touch ID usable without status", false, Cloud::off, Biometrics::usable, common + touchIDOn + lock},
        {"Touch ID usable with status", false, Cloud::off, Biometrics::usableWithStatus,
         common + touchIDOn + QStringList{"[Touch ID bereit.]"} + lock},
    };
    // One menu is filled for every row, so the exact comparisons also require fill to replace the
    // previous row's actions.
    for (const auto& row : cases) {
        open(row.demo, row.cloud, row.biometrics);
        fill();
        EXPECT_EQ(shown(menu), row.lines) << row.what;
    }
}

TEST_F(VaultActionsMenuTest, FollowsTheStoreEachTimeItIsFilled) {
    open(false, Cloud::configured, Biometrics::usable);
    // With cloud activation running and an authentication in progress, both the activation item
    // and the two biometric items are disabled; after both flags are cleared, refilling enables
    // them again.
    store->setCloudKitActivation(true);
    VaultStoreTestAccess::setAuthenticating(*store, true);
    fill();
    EXPECT_FALSE(item(menu, QStringLiteral("Direkten iCloud-Abgleich aktivieren"))->isEnabled());
    EXPECT_FALSE(item(menu, QStringLiteral("Touch ID einrichten"))->isEnabled());
    EXPECT_FALSE(item(menu, QStringLiteral("Touch-ID-Freigabe entfernen"))->isEnabled());

    store->setCloudKitActivation(false);
    VaultStoreTestAccess::setAuthenticating(*store, false);
    fill();
    EXPECT_TRUE(item(menu, QStringLiteral("Direkten iCloud-Abgleich aktivieren"))->isEnabled());
    EXPECT_TRUE(item(menu, QStringLiteral("Touch ID einrichten"))->isEnabled());
}

// The fingerprint item only calls the help callback and takes no edit token; the lock item locks
// the store without a lock message.
TEST_F(VaultActionsMenuTest, ItemsReachTheStoreAndTheWindow) {
    open(false, Cloud::off, Biometrics::none);
    fill();
    item(menu, QStringLiteral("Weitere Fingerabdrücke verwalten"))->trigger();
    EXPECT_EQ(helpShown, 1);
    EXPECT_EQ(VaultStoreTestAccess::editTokenCount(*store), 0);
    item(menu, QStringLiteral("Sperren"))->trigger();
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    EXPECT_FALSE(store->lockMessage());
}

// The demo's print refusal is reported through the store's error message instead of a print
// dialog.
TEST_F(VaultActionsMenuTest, TheDemoRefusesPrintingWithItsMessage) {
    open(true, Cloud::off, Biometrics::none);
    store->printEntireVault(nullptr);
    EXPECT_EQ(store->errorMessage(), QStringLiteral("Drucken ist in der Beispieldemo deaktiviert."));
}

} // namespace
} // namespace hortel

namespace hortel {
namespace {

// The settings button exists only when the sheet is outside the demo and has an opener; its width
// stays 520 in every case.
TEST(FingerprintHelpSheet, OffersTheSettingsButtonOnlyOutsideTheDemoWhereSettingsCanBeOpened) {
    const FingerprintHelpSheet::Opener opener = [](const QString&) {};
    struct Case {
        const char* name;
        bool isDemo;
        std::optional<FingerprintHelpSheet::Opener> opener;
        bool offered;
    };
    const std::vector<Case> cases = {
        {"the product, with settings to open", false, opener, true},
        {"the product, without", false, std::nullopt, false},
        {"the demonstration", true, opener, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FingerprintHelpSheet sheet(c.isDemo, nullptr, c.opener);
        EXPECT_EQ(sheet.findChild<QPushButton*>(QStringLiteral("fingerprintHelp.settings")) != nullptr, c.offered);
        EXPECT_EQ(sheet.width(), 520);
    }
    // Here the system's own opener is offered exactly where the desktop's user settings are installed.
    const FingerprintHelpSheet system(false, nullptr);
    EXPECT_EQ(system.findChild<QPushButton*>(QStringLiteral("fingerprintHelp.settings")) != nullptr,
              UserSettingsPanel::installed().has_value());
}

TEST(FingerprintHelpSheet, SaysWhereFingersAreEnrolledOnThisSystemBeneathTheSteps) {
    const FingerprintHelpSheet sheet(false, nullptr, std::nullopt);
    QStringList texts;
    // findChildren returns the labels in creation order, so the comparison also fixes the order of
    // title, steps and enrolment text.
    for (const QLabel* label : sheet.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_EQ(texts, QStringList{VaultFingerprintHelp::title()} + VaultFingerprintHelp::steps() +
                         QStringList{VaultFingerprintHelp::enrolmentOnThisSystem()});
    // The enrolment text names the command used on this system to enrol fingers.
    EXPECT_TRUE(VaultFingerprintHelp::enrolmentOnThisSystem().contains(QStringLiteral("fprintd-enroll")));
}

TEST(FingerprintHelpSheet, SettingsButtonAsksForTheSettingsApplicationAndStaysOpen) {
    QStringList asked;
    // The opener records each identifier it is asked for instead of launching anything.
    FingerprintHelpSheet sheet(false, nullptr, [&](const QString& identifier) { asked << identifier; });
    sheet.show();
    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("fingerprintHelp.settings")), Qt::LeftButton);
    EXPECT_EQ(asked, QStringList{"com.apple.systempreferences"});
    // The sheet stays visible after navigating, and no application-modal widget is active while it
    // is shown.
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(VaultFingerprintHelpTest, ThreeNumberedStepsAndOneNavigation) {
    const QStringList steps = VaultFingerprintHelp::steps();
    ASSERT_EQ(steps.size(), 3);
    // Each step starts with its 1-based number and a period, so the three steps read "1. ", "2. "
    // and "3. ".
    for (int index = 0; index < 3; ++index)
        EXPECT_TRUE(steps.at(index).startsWith(QString::number(index + 1) + QStringLiteral(". ")));
    // The last step names the menu item the user has to choose.
    EXPECT_TRUE(steps.at(2).contains(QStringLiteral("„Touch ID einrichten“")));
    int calls = 0;
    // navigate reports the settings identifier through the callback; the count checks that it is
    // called exactly once.
    VaultFingerprintHelp::navigate([&](const QString& identifier) {
        ++calls;
        EXPECT_EQ(identifier, QStringLiteral("com.apple.systempreferences"));
    });
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace hortel
