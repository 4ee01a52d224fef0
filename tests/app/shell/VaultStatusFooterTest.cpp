/*
 * Tests VaultStatusFooter's summary line and symbol, and the rows of its VaultStatusDetails
 * popover. Each is checked through the static helpers that compute it from a VaultStatusTexts and
 * through the widgets after setTexts. Texts are given as sync, optional cloud, backup and optional
 * error. The summary label is plain text, elided, with its full text in a tooltip. The popover
 * follows later texts in place and stays anchored above the footer.
 */
#include "shell/VaultStatusFooter.h"

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

namespace hortel {
namespace {

using Rows = QList<std::pair<QString, QString>>;

const QString sync = QStringLiteral("Demo mit Beispieldaten.");
const QString backup = QStringLiteral("Änderungen werden beim Beenden verworfen.");
const QString triangle = QStringLiteral("exclamationmark.triangle.fill");
const QString info = QStringLiteral("info.circle");

TEST(VaultStatusFooter, SummarySymbolAndDetailRows) {
    const std::optional<QString> none;
    // The cases fix the rules. Any error, even an empty one, turns the symbol into the triangle.
    // Only a non-empty error replaces the summary and adds a "Fehlermeldung" row. A cloud text,
    // even an empty one, adds a "Direktes iCloud" row. For example, in "empty error" the summary
    // stays the sync text while the symbol is still the triangle.
    const struct {
        const char* what;
        std::optional<QString> cloud;
        std::optional<QString> error;
        QString summary;
        QString symbol;
        Rows rows;
    } cases[] = {
        {"no error", none, none, sync, info, {{"Synchronisation", sync}, {"Letzte Sicherungsinformation", backup}}},
        {"error",
         none,
         QStringLiteral("Kaputt"),
         QStringLiteral("Kaputt"),
         triangle,
         {{"Synchronisation", sync}, {"Fehlermeldung", "Kaputt"}, {"Letzte Sicherungsinformation", backup}}},
        {"empty error",
         none,
         QString(),
         sync,
         triangle,
         {{"Synchronisation", sync}, {"Letzte Sicherungsinformation", backup}}},
        {"cloud and error",
         QStringLiteral("Wolke"),
         QStringLiteral("Kaputt"),
         QStringLiteral("Kaputt"),
         triangle,
         {{"Synchronisation", sync},
          {"Direktes iCloud", "Wolke"},
          {"Fehlermeldung", "Kaputt"},
          {"Letzte Sicherungsinformation", backup}}},
        {"empty cloud",
         QString(),
         none,
         sync,
         info,
         {{"Synchronisation", sync}, {"Direktes iCloud", ""}, {"Letzte Sicherungsinformation", backup}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VaultStatusTexts texts{sync, c.cloud, backup, c.error};
        EXPECT_EQ(VaultStatusFooter::summary(texts), c.summary);
        EXPECT_EQ(VaultStatusFooter::statusSymbol(texts), c.symbol);
        EXPECT_EQ(VaultStatusDetails::rows(texts), c.rows);

        // A fresh footer per case checks that the widgets show what the helpers compute, including
        // the symbol name kept in the icon label's "symbol" property.
        VaultStatusFooter footer;
        footer.resize(780, 60);
        footer.show();
        footer.setTexts(texts);
        const auto* summary = footer.findChild<QLabel*>(QStringLiteral("sync.currentStatus"));
        ASSERT_NE(summary, nullptr);
        EXPECT_EQ(summary->text(), c.summary);
        EXPECT_EQ(summary->textFormat(), Qt::PlainText);
        EXPECT_EQ(footer.findChild<QLabel*>(QStringLiteral("sync.currentStatusIcon"))->property("symbol").toString(),
                  c.symbol);
    }
}

// What a tooltip shows of its text, markup taken as a tooltip takes it.
QString shownTooltip(const QLabel& label) {
    // Qt::mightBeRichText picks HTML or plain text as a tooltip does, so the comparison is with
    // what the user reads rather than with the raw tooltip string.
    QTextDocument shown;
    if (Qt::mightBeRichText(label.toolTip()))
        shown.setHtml(label.toolTip());
    else
        shown.setPlainText(label.toolTip());
    return shown.toPlainText();
}

TEST(VaultStatusFooter, ALongSummaryIsOneElidedLineWithTheFullTextAsTooltip) {
    VaultStatusFooter footer;
    footer.resize(300, 60);
    footer.show();
    // Nine characters repeated 50 times give 450, far wider than a 300-pixel footer, so the label
    // must elide and end in U+2026.
    const QString long_ = QString(QStringLiteral("Sehr lang")).repeated(50);
    footer.setTexts({long_, std::nullopt, backup, std::nullopt});
    const auto* summary = footer.findChild<QLabel*>(QStringLiteral("sync.currentStatus"));
    EXPECT_LT(summary->text().size(), long_.size());
    EXPECT_TRUE(summary->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(shownTooltip(*summary), long_);
}

TEST(VaultStatusFooter, TheTooltipShowsMarkupInTheStatusAsText) {
    VaultStatusFooter footer;
    footer.show();
    // The tags and the image must reach the reader as literal characters, not as bold text or a
    // picture.
    const QString named = QStringLiteral("Ungültig. Betroffene Datei: <b>fett</b><img src=\"x\">.");
    footer.setTexts({named, std::nullopt, backup, std::nullopt});
    const auto* summary = footer.findChild<QLabel*>(QStringLiteral("sync.currentStatus"));
    EXPECT_EQ(shownTooltip(*summary), named);
}

TEST(VaultStatusFooter, DetailsOpenFromTheButtonAndCloseWithEscape) {
    VaultStatusFooter footer;
    footer.setTexts({sync, std::nullopt, backup, QStringLiteral("<b>Fehler</b>")});
    footer.show();
    QTest::mouseClick(footer.findChild<QToolButton*>(QStringLiteral("vault.statusDetails")), Qt::LeftButton);
    const QPointer<VaultStatusDetails> details = footer.details();
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisible());
    QStringList shown;
    for (const QLabel* label : details->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        shown << label->text();
    }
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>Fehler</b>")));
    const QString policy = QStringLiteral(
        "Sperrt nach 15 Minuten Inaktivität oder 5 Minuten im Hintergrund. Ungespeicherte Entwürfe werden verworfen.");
    EXPECT_EQ(VaultStatusFooter::lockPolicy(), policy);
    EXPECT_EQ(shown.last(), policy);
    QTest::keyClick(details, Qt::Key_Escape);
    // Escape closes the popover and schedules its deletion. Flushing deferred deletions lets the
    // QPointer show that it is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(details.isNull());
}

// Collects the text of every label in the popover, row titles and values alike.
QStringList shownTexts(const QWidget& details) {
    QStringList shown;
    for (const QLabel* label : details.findChildren<QLabel*>())
        shown << label->text();
    return shown;
}

// While open, the details follow the texts they are given, and stay anchored above the footer.
TEST(VaultStatusFooter, OpenDetailsFollowNewTexts) {
    VaultStatusFooter footer;
    footer.setTexts({sync, std::nullopt, backup, std::nullopt});
    footer.show();
    footer.showDetails();
    const QPointer<VaultStatusDetails> details = footer.details();
    ASSERT_TRUE(details);
    const QString later = QStringLiteral("Zuletzt geprüft: eben.");
    footer.setTexts({later, std::nullopt, backup, QStringLiteral("Die Sicherung ist fehlgeschlagen.")});
    // The pointer is checked after deferred deletions are flushed, which proves the open popover
    // was updated in place rather than replaced.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(details);
    EXPECT_TRUE(details->isVisible());
    const QStringList shown = shownTexts(*details);
    EXPECT_TRUE(shown.contains(later));
    EXPECT_FALSE(shown.contains(sync));
    EXPECT_TRUE(shown.contains(QStringLiteral("Fehlermeldung")));
    // QRect::bottom() is the last row inside the rectangle. So bottom() + 1 equal to the footer's
    // global top means the popover ends exactly where the footer starts.
    EXPECT_EQ(details->geometry().bottom() + 1, footer.mapToGlobal(QPoint(0, 0)).y());
    footer.closeDetails();
    EXPECT_FALSE(details && details->isVisible());
}

} // namespace
} // namespace hortel
