#include "shell/DiduvOvavApp.h"

#include "app/shell/DemoSessionFixture.h"
#include "config/VaultProductConfigurationError.h"
#include "shell/DiduvOvavRoot.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace hortel {
namespace {

class DiduvOvavAppTest : public DemoSessionFixture {
protected:
    // A bundle of the given identity holding the manifest, or none.
    VaultFolderBundle bundle(const std::optional<QByteArray>& manifest, const QString& identity) {
        if (manifest) {
            QFile file(folder.filePath(VaultProductConfiguration::manifestResourceName()));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*manifest);
        }
        return VaultFolderBundle(folder.path(), identity);
    }

    static QByteArray manifestOf(const VaultProductConfiguration& product) {
        return QJsonDocument(product.toJson()).toJson();
    }

    static QByteArray brokenAccent(const VaultProductConfiguration& product) {
        QJsonObject json = product.toJson();
        QJsonObject branding = json.value(QStringLiteral("branding")).toObject();
        branding.insert(QStringLiteral("accent"), QStringLiteral("#12345"));
        json.insert(QStringLiteral("branding"), branding);
        return QJsonDocument(json).toJson();
    }

    DiduvOvavSession::Options options() {
        // The session made by the fixture carries the test's scheduler and doubles.
        DiduvOvavSession::Options options;
        options.clipboard = std::make_shared<RecordingClipboard>();
        // Never the machine's buses.
        options.monitorsSession = false;
        options.scheduler = scheduler;
        options.backgroundExecutor = std::make_shared<InlineBackgroundExecutor>();
        return options;
    }

    QTemporaryDir folder;
};

TEST_F(DiduvOvavAppTest, StartErrorsAreTheWindowsOnlyContent) {
    const VaultProductConfiguration demo = VaultProductConfiguration::isolatedDemo();
    const VaultProductConfiguration& product = VaultProductConfiguration::compiledDefault();
    using Error = VaultProductConfigurationError;
    const struct {
        const char* what;
        std::optional<QByteArray> manifest;
        QString identity;
        QString message;
    } cases[] = {
        {"a product, not a demo", manifestOf(product), product.bundleIdentifier(), Error::identityMismatch().message()},
        {"invalid configuration", brokenAccent(demo), demo.bundleIdentifier(), Error::invalid().message()},
        {"made for another identity", manifestOf(demo), QStringLiteral("org.example.other"),
         Error::identityMismatch().message()},
        {"no manifest", std::nullopt, demo.bundleIdentifier(), Error::missingManifest().message()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(folder.filePath(VaultProductConfiguration::manifestResourceName()));
        const DiduvOvavApp window(bundle(c.manifest, c.identity), options());
        const auto* text = qobject_cast<QLabel*>(window.centralWidget());
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->text().toStdString(), c.message.toStdString());
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_EQ(text->contentsMargins(), QMargins(30, 30, 30, 30));
        EXPECT_EQ(window.findChild<DiduvOvavRoot*>(), nullptr);
        EXPECT_EQ(window.findChild<DiduvOvavSession*>(), nullptr);
    }
}

TEST_F(DiduvOvavAppTest, TheDemoStartsUnderItsIdentityWithOnlyTheQuitCommand) {
    const VaultProductConfiguration demo = VaultProductConfiguration::isolatedDemo();
    DiduvOvavApp window(bundle(manifestOf(demo), demo.bundleIdentifier()), options());
    auto* root = qobject_cast<DiduvOvavRoot*>(window.centralWidget());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->session().product(), demo);

    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    const QList<QAction*> commands = menus.first()->menu()->actions();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first()->text(), QStringLiteral("Beenden"));
    EXPECT_EQ(commands.first()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    window.show();
    for (int round = 0; round < 100 && root->session().store().state() != State::unlocked; ++round) {
        scheduler->runPosted();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(root->session().store().vault().entries.size(), 3);
    EXPECT_GE(window.minimumSizeHint().width(), 780);
    EXPECT_GE(window.minimumSizeHint().height(), 520);
}

} // namespace
} // namespace hortel
