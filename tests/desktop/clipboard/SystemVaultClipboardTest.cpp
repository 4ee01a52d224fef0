/*
 * Checks SystemVaultClipboard against the real application clipboard, both through a store
 * unlocked by the fixture and by calling the adapter directly. foreignCopy stands for another
 * program writing, which the adapter must tell apart from its own writes and clears. The cases
 * cover the store's 30 second clearing driven by the fixture's scheduler, a change count that only
 * foreign changes raise, the formats a write offers, exact text matching in holds, and clearing
 * twice. SetUp and TearDown empty the clipboard so that no test sees another's text.
 */
#include "clipboard/SystemVaultClipboard.h"

#include "support/UnlockedStoreFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace hortel::testing {
namespace {

QClipboard& desktopClipboard() {
    return *QGuiApplication::clipboard();
}

// Another program copies: to this process that is the clipboard changing under the adapter.
void foreignCopy(const QString& text) {
    desktopClipboard().setText(text);
}

QStringList formatsOnClipboard() {
    const QMimeData* content = desktopClipboard().mimeData();
    // mimeData may be null; that is reported as no formats rather than dereferenced.
    return content ? content->formats() : QStringList();
}

class SystemVaultClipboardTest : public UnlockedStoreFixture {
protected:
    void SetUp() override { desktopClipboard().clear(); }
    void TearDown() override { desktopClipboard().clear(); }

    // Held in a shared_ptr so the same adapter can be handed to the store's dependencies and also
    // called directly by the tests.
    std::shared_ptr<SystemVaultClipboard> system = std::make_shared<SystemVaultClipboard>();
};

TEST_F(SystemVaultClipboardTest, TheStoresCopyLeavesOnlyWhileItIsStillOurs) {
    using Step = std::function<void()>;
    // Each step is a closure, so a case lists its sequence as data. wait advances the fixture's
    // scheduler rather than real time, which makes 29.9 against 30 seconds exact.
    const auto copy = [this](const QString& text) { return Step([this, text] { store->copyToClipboard(text); }); };
    const auto wait = [this](double seconds) { return Step([this, seconds] { scheduler->advance(seconds); }); };
    const auto other = [](const QString& text) { return Step([text] { foreignCopy(text); }); };
    const Step lock = [this] { store->lock(); };
    const struct {
        const char* name;
        std::vector<Step> steps;
        QString left; // what the clipboard holds at the end
    } cases[] = {
        {"kept for 30 s", {copy("pw-1"), wait(29.9)}, QStringLiteral("pw-1")},
        {"cleared after 30 s", {copy("pw-1"), wait(30)}, QString()},
        {"a foreign copy in between survives",
         {copy("pw-1"), wait(10), other("mail text"), wait(20)},
         QStringLiteral("mail text")},
        {"a foreign copy of the same text survives", {copy("pw-1"), other("pw-1"), wait(30)}, QStringLiteral("pw-1")},
        {"a second copy is kept for its own 30 s",
         {copy("pw-1"), wait(20), copy("pw-2"), wait(10)},
         QStringLiteral("pw-2")},
        {"a second copy leaves after its own 30 s", {copy("pw-1"), wait(20), copy("pw-2"), wait(30)}, QString()},
        {"a lock clears our copy at once", {copy("pw-1"), lock}, QString()},
        {"a lock leaves a foreign copy", {copy("pw-1"), other("mail text"), lock}, QStringLiteral("mail text")},
    };
    // Each case clears the clipboard and opens a fresh vault on this adapter, so timers from the
    // previous case do not carry over. A foreign copy of the same text "pw-1" also survives, which
    // shows that ownership follows the change and not a text comparison.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktopClipboard().clear();
        openVault(VaultPayload(), [&](VaultStore::Dependencies& d) { d.clipboard = system; });
        for (const Step& step : c.steps)
            step();
        EXPECT_EQ(desktopClipboard().text(), c.left);
        // A cleared clipboard must offer no format at all, not an empty text entry.
        if (c.left.isEmpty()) {
            EXPECT_EQ(formatsOnClipboard(), QStringList());
        }
    }
}

TEST_F(SystemVaultClipboardTest, OnlyChangesByOthersMoveTheCount) {
    // The adapter's own writes and clears, and the late dataChanged notices they cause, leave the
    // count alone. Each foreign change adds one, including a clear made directly on the clipboard:
    // start, then +1, then +2.
    const int start = system->changeCount();
    system->write(QStringLiteral("pw-1"));
    EXPECT_EQ(system->changeCount(), start);
    // The desktop's notice of our own write may come late.
    emit desktopClipboard().dataChanged();
    EXPECT_EQ(system->changeCount(), start);
    system->clear();
    emit desktopClipboard().dataChanged();
    EXPECT_EQ(system->changeCount(), start);
    foreignCopy(QStringLiteral("mail text"));
    EXPECT_EQ(system->changeCount(), start + 1);
    desktopClipboard().clear();
    EXPECT_EQ(system->changeCount(), start + 2);
    system->write(QStringLiteral("pw-2"));
    EXPECT_EQ(system->changeCount(), start + 2);
}

TEST_F(SystemVaultClipboardTest, AWriteOffersTheTextMarkedSecretAndNothingEarlier) {
    // Raw new is used because setMimeData takes ownership. The html, image and url formats placed
    // here must all be gone after the write.
    auto* earlier = new QMimeData;
    earlier->setHtml(QStringLiteral("<b>rich</b>"));
    earlier->setImageData(QImage(2, 2, QImage::Format_RGB32));
    earlier->setUrls({QUrl(QStringLiteral("file:///tmp/a"))});
    desktopClipboard().setMimeData(earlier);

    system->write(QStringLiteral("pw-1"));
    QStringList formats = formatsOnClipboard();
    formats.sort();
    EXPECT_EQ(formats, (QStringList{QStringLiteral("text/plain"), QStringLiteral("x-kde-passwordManagerHint")}));
    EXPECT_EQ(desktopClipboard().text(), QStringLiteral("pw-1"));
    EXPECT_EQ(desktopClipboard().mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")),
              QByteArrayLiteral("secret"));
}

TEST_F(SystemVaultClipboardTest, HoldsComparesTheWholeText) {
    const struct {
        const char* name;
        std::function<void()> content;
        QString asked;
        bool holds;
    } cases[] = {
        {"our copy", [&] { system->write(QStringLiteral("pw-1")); }, QStringLiteral("pw-1"), true},
        {"a longer text", [&] { system->write(QStringLiteral("pw-1 ")); }, QStringLiteral("pw-1"), false},
        {"a prefix", [&] { system->write(QStringLiteral("pw")); }, QStringLiteral("pw-1"), false},
        {"a foreign text", [] { foreignCopy(QStringLiteral("other")); }, QStringLiteral("pw-1"), false},
        {"cleared", [&] { system->clear(); }, QStringLiteral("pw-1"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run in order on one clipboard; each content step replaces the previous content
        // before holds is asked.
        c.content();
        EXPECT_EQ(system->holds(c.asked), c.holds);
    }
}

TEST_F(SystemVaultClipboardTest, ClearingAnEmptyClipboardLeavesItEmpty) {
    // A second clear on an already empty clipboard must not leave an empty entry behind.
    system->clear();
    system->clear();
    EXPECT_EQ(formatsOnClipboard(), QStringList());
    EXPECT_TRUE(desktopClipboard().text().isEmpty());
}

} // namespace
} // namespace hortel::testing
