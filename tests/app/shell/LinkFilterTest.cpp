/*
 * Checks that, while a LinkFilter lives, every QDesktopServices::openUrl call reports success, but
 * only a request equal to the configured contact address reaches the callback given to the filter.
 * The callback here only records URLs, so the recorded list shows exactly what was let through.
 * Requests come both straight from openUrl and from a QLabel that opens its own links.
 */
#include "shell/LinkFilter.h"

#include <QDesktopServices>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

const QUrl contact(QStringLiteral("https://hortel.example/kontakt"));

TEST(LinkFilter, OnlyTheContactAddressReachesTheSystem) {
    // Each refused case differs from the contact in one part only: the host, path, scheme or
    // query. A match on the host or on a prefix would therefore fail the test. Without a contact
    // address nothing is passed on, not even that address.
    const struct {
        const char* what;
        std::optional<QUrl> contact;
        QUrl request;
        bool opened;
    } cases[] = {
        {"the contact address", contact, contact, true},
        {"another address", contact, QUrl(QStringLiteral("https://evil.example/")), false},
        {"the contact's host, another path", contact, QUrl(QStringLiteral("https://hortel.example/other")), false},
        {"the contact over plain http", contact, QUrl(QStringLiteral("http://hortel.example/kontakt")), false},
        {"the contact with a query", contact, QUrl(QStringLiteral("https://hortel.example/kontakt?x=1")), false},
        {"no contact address", std::nullopt, contact, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<QUrl> opened;
        // Each case builds its own filter with its own recorded list, so requests from one case
        // are never counted in another.
        const LinkFilter filter(c.contact, [&opened](const QUrl& url) { opened.append(url); });
        // Every request counts as handled, opened or swallowed.
        EXPECT_TRUE(QDesktopServices::openUrl(c.request));
        EXPECT_EQ(opened, c.opened ? QList<QUrl>{c.request} : QList<QUrl>{});
    }
}

// The filter steps aside while the system opens the contact address and handles web addresses again afterwards.
TEST(LinkFilter, StaysInPlaceAfterOpeningTheContact) {
    QList<QUrl> opened;
    const LinkFilter filter(contact, [&opened](const QUrl& url) { opened.append(url); });
    EXPECT_TRUE(QDesktopServices::openUrl(contact));
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("https://evil.example/"))));
    EXPECT_TRUE(QDesktopServices::openUrl(contact));
    EXPECT_EQ(opened, (QList<QUrl>{contact, contact}));
}

// A label that opens its links itself goes through the same filter.
TEST(LinkFilter, FiltersALabelsExternalLinks) {
    QList<QUrl> opened;
    const LinkFilter filter(contact, [&opened](const QUrl& url) { opened.append(url); });
    for (const QUrl& link : {QUrl(QStringLiteral("https://evil.example/")), contact}) {
        // Each link gets a label holding just its anchor. The foreign address comes first, so a
        // final list holding only the contact shows that the foreign click was swallowed.
        QLabel label(QStringLiteral("<a href=\"%1\">Link</a>").arg(link.toString()));
        label.setOpenExternalLinks(true);
        label.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
        const QPoint centre = label.contentsRect().center();
        QTest::mouseMove(&label, centre);
        QTest::mouseClick(&label, Qt::LeftButton, {}, centre);
    }
    EXPECT_EQ(opened, QList<QUrl>{contact});
}

} // namespace
} // namespace hortel
