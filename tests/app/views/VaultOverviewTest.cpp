/*
 * Tests the vault overview built from the maker's product configuration. setContent takes the
 * folders, a map of entry counts by folder id and the total entry count; the overview then shows
 * count labels and either a grid with one tile per folder or a no-folders text. The fixture keeps
 * motion reduced, shows the overview at 900 by 700 and finds children by object name. Further
 * tests check the selected and newFolderRequested signals, how grid columns and the summary row
 * follow the width, and the hover look and fixed height of a single folder tile.
 */
#include "views/VaultOverview.h"

#include "style/BrandingColors.h"
#include "views/FolderTileGrid.h"
#include "views/MotionPreference.h"
#include "views/OverviewFolderTile.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace hortel {
namespace {

class VaultOverviewTest : public ::testing::Test {
protected:
    // Showing the overview lets isVisible() checks and resize-driven layout behave as on screen.
    void SetUp() override {
        overview = std::make_unique<VaultOverview>(VaultProductConfiguration::morvane(), motion);
        overview->resize(900, 700);
        overview->show();
    }

    QString label(const QString& name) const { return overview->findChild<QLabel*>(name)->text(); }
    // The tests take the tiles' order to be the order of the folders passed to setContent.
    QList<OverviewFolderTile*> tiles() const { return overview->grid()->findChildren<OverviewFolderTile*>(); }

    // Declared before overview, so it is destroyed after it and stays valid for the overview's
    // whole life.
    FixedMotionPreference motion{true};
    std::unique_ptr<VaultOverview> overview;
};

TEST_F(VaultOverviewTest, WithoutFoldersShowsTheEmptyTextAndKeepsTheHeading) {
    // No folders, an empty count map and a total of 0.
    overview->setContent({}, {}, 0);
    EXPECT_EQ(label(QStringLiteral("overview.folderCount")), QStringLiteral("0 Ordner"));
    EXPECT_EQ(label(QStringLiteral("overview.entryCount")), QStringLiteral("0 Einträge"));
    EXPECT_TRUE(overview->findChild<QLabel*>(QStringLiteral("overview.noFolders"))->isVisible());
    // The grid hides while the new-folder button stays visible, so a folder can still be made from
    // the empty state.
    EXPECT_FALSE(overview->grid()->isVisible());
    EXPECT_TRUE(overview->findChild<QPushButton*>(QStringLiteral("overview.newFolder"))->isVisible());
}

TEST_F(VaultOverviewTest, CountsTilesAndChoices) {
    const Folder one{QUuid::createUuid(), QStringLiteral("Eins")};
    const Folder uncounted{QUuid::createUuid(), QStringLiteral("Ohne Zählung")};
    // uncounted has no key in the count map, so its tile shows 0 entries.
    overview->setContent({one, uncounted}, {{one.id, 1}}, 5);
    EXPECT_EQ(label(QStringLiteral("overview.folderCount")), QStringLiteral("2 Ordner"));
    // Entries outside folders count too: 5 against 1 in the tiles.
    EXPECT_EQ(label(QStringLiteral("overview.entryCount")), QStringLiteral("5 Einträge"));
    EXPECT_FALSE(overview->findChild<QLabel*>(QStringLiteral("overview.noFolders"))->isVisible());
    ASSERT_EQ(tiles().size(), 2);
    EXPECT_EQ(tiles()[0]->name(), QStringLiteral("Eins"));
    EXPECT_EQ(tiles()[0]->countText(), QStringLiteral("1 Eintrag"));
    EXPECT_EQ(tiles()[1]->countText(), QStringLiteral("0 Einträge"));
    // A tile's accessible name is its folder's name.
    EXPECT_EQ(tiles()[1]->accessibleName(), QStringLiteral("Ohne Zählung"));

    QList<SidebarSelection> selected;
    // Selections are copied into a list so they can be compared with == afterwards.
    QObject::connect(overview.get(), &VaultOverview::selected,
                     [&](const SidebarSelection& selection) { selected << selection; });
    QSignalSpy newFolder(overview.get(), &VaultOverview::newFolderRequested);
    // The second tile selects its folder, the all-entries button selects all entries, and the
    // new-folder button only emits newFolderRequested: hence two selections and one request.
    QTest::mouseClick(tiles()[1], Qt::LeftButton);
    QTest::mouseClick(overview->findChild<QPushButton*>(QStringLiteral("overview.allEntries")), Qt::LeftButton);
    QTest::mouseClick(overview->findChild<QPushButton*>(QStringLiteral("overview.newFolder")), Qt::LeftButton);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0], SidebarSelection::folder(uncounted.id));
    EXPECT_EQ(selected[1], SidebarSelection::allEntries());
    EXPECT_EQ(newFolder.size(), 1);
}

TEST_F(VaultOverviewTest, GridColumnsFollowTheWidthUpToTheWidestColumn) {
    QList<Folder> folders;
    // Nine folders, more than one row even at four columns.
    for (int i = 0; i < 9; ++i)
        folders << Folder{QUuid::createUuid(), QStringLiteral("Ordner %1").arg(i)};
    overview->setContent(folders, {}, 0);
    const struct {
        int width;
        int columns;
    } cases[] = {{600, 2}, {780, 3}, {900, 3}, {1400, 4}, {2400, 4}};
    for (const auto& row : cases) {
        overview->resize(row.width, 700);
        // processEvents delivers the resize and the layout pass before the grid is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(overview->grid()->columns(), row.columns) << row.width;
        // The tile check below splits the grid width less 14 between neighbours evenly: a 600-wide
        // grid with 3 columns gives (600 - 28) / 3, about 190.7.
        EXPECT_LE(overview->grid()->width(), VaultOverview::maximumColumnWidth) << row.width;
        // Tiles of one row share its width equally.
        EXPECT_NEAR(tiles()[0]->width(), (overview->grid()->width() - (row.columns - 1) * 14.0) / row.columns, 1)
            << row.width;
    }
}

TEST_F(VaultOverviewTest, TheSummaryTurnsIntoAColumnWhenTheRowDoesNotFit) {
    overview->setContent({}, {}, 3);
    // Three resizes show the summary switches both ways: a row at 900, a column at 300, a row
    // again at 900.
    overview->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(overview->summaryInRow());
    overview->resize(300, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(overview->summaryInRow());
    overview->resize(900, 700);
    QCoreApplication::processEvents();
    EXPECT_TRUE(overview->summaryInRow());
}

TEST(OverviewFolderTile, LightsUpAtOnceUnderThePointer) {
    const QColor accent = accentColor(VaultProductConfiguration::Branding::morvane());
    OverviewFolderTile tile(QStringLiteral("Bank"), 1, accent);
    tile.resize(240, tile.sizeHint().height());
    tile.show();
    EXPECT_FALSE(tile.isHovering());
    // At rest the fill is the window-text colour at 4 percent of its alpha, and the border is not
    // the accent.
    EXPECT_NEAR(tile.fillColor().alphaF(), 0.04 * tile.palette().color(QPalette::WindowText).alphaF(), 0.01);
    EXPECT_NE(tile.borderColor().rgb(), accent.rgb());

    // Sending enter and leave events directly changes the hover state at once, with no animation
    // to wait for.
    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QCoreApplication::sendEvent(&tile, &enter);
    EXPECT_TRUE(tile.isHovering());
    // Under the pointer the fill alpha is 0.075 and the border takes the accent's RGB at 0.65
    // alpha.
    EXPECT_NEAR(tile.fillColor().alphaF(), 0.075, 0.01);
    EXPECT_EQ(tile.borderColor().rgb(), accent.rgb());
    EXPECT_NEAR(tile.borderColor().alphaF(), 0.65, 0.01);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&tile, &leave);
    EXPECT_FALSE(tile.isHovering());
}

TEST(OverviewFolderTile, KeepsTheSameHeightForOneAndTwoLineNames) {
    const QColor accent(Qt::red);
    OverviewFolderTile shortName(QStringLiteral("A"), 0, accent);
    OverviewFolderTile longName(QStringLiteral("Ein sehr langer Ordnername, der über mehr als zwei Zeilen reicht"), 0,
                                accent);
    // The long name needs more than two lines, yet its size hint height matches a one-letter name,
    // so tiles in a row line up.
    EXPECT_EQ(shortName.sizeHint().height(), longName.sizeHint().height());
}

} // namespace
} // namespace hortel
