/*
 * Drives whole print jobs through VaultStore. The fixture opens an unlocked vault whose print-job
 * factory builds a real SystemVaultPrintJob around a ScriptedPrintPanel. Each test plays the user
 * by pointing the panel's QPrinter at a PDF file and answering the panel. The resulting PDFs are
 * checked by page count and by the text pdftotext extracts, compared against a fresh
 * VaultPrintView laid out with the same geometry. Other tests cover chosen page ranges, owner-only
 * file modes while pages are drawn, failures that set one error message, sessions that end
 * mid-print or while the panel is open, refusals, and a second print that ends the first.
 */
#include "print/SystemVaultPrintJob.h"
#include "print/VaultPrintPanel.h"
#include "print/VaultPrintView.h"
#include "support/UnlockedStoreFixture.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPageRanges>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <sys/stat.h>

namespace hortel::testing {
namespace {

// A print panel the test answers for the user.
class ScriptedPrintPanel final : public VaultPrintPanel {
public:
    // Records the window and printer and keeps the completion callback until the test answers.
    // onOpen lets the fixture observe each opening.
    void open(QWidget* window, QPrinter& printer, std::function<void(bool)> done) override {
        ++opened;
        this->window = window;
        this->printer = &printer;
        done_ = std::move(done);
        if (onOpen)
            onOpen(printer);
    }
    // Closing counts as the user cancelling, and it answers through the same one-shot callback.
    void close() override {
        ++closed;
        answer(false);
    }
    void answer(bool print) {
        // std::exchange clears the callback before calling it, so each opening is answered at most
        // once and a close after an answer does nothing.
        if (auto done = std::exchange(done_, nullptr))
            done(print);
    }
    bool isOpen() const { return done_ != nullptr; }

    int opened = 0;
    int closed = 0;
    QWidget* window = nullptr;
    QPrinter* printer = nullptr;
    std::function<void(QPrinter&)> onOpen;

private:
    std::function<void(bool)> done_;
};

// Files are made under this mask while it lives.
class ScopedUmask {
public:
    // umask returns the mask it replaces, and the destructor puts that mask back. Copying is
    // deleted so the mask is restored only once.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

// The permission bits of the file, or -1 when it cannot be read.
int fileMode(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits. A regular file created with mode 0600 therefore gives 0600.
    return int(status.st_mode & 07777);
}

int pdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // Latin-1 maps every byte to one character, so the binary parts of the PDF do not disturb the
    // search.
    const QString text = QString::fromLatin1(file.readAll());
    // The [^s] rules out /Pages, the page-tree nodes, so only the leaf pages are counted.
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

// The text of each page of a PDF as a reader extracts it: its non-empty lines, blanks collapsed, one text per page.
QStringList pdfPageTexts(const QString& path) {
    QProcess pdftotext;
    // The "-" argument sends the text to standard output, and -enc UTF-8 keeps umlauts intact.
    pdftotext.start(QStringLiteral("pdftotext"),
                    {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    // A missing tool, a run longer than 30 seconds or a non-zero exit records a test failure and
    // yields no pages.
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext does not read " << path.toStdString()
                      << " (bash scripts/install-test-deps.sh installs poppler-utils)";
        return {};
    }
    QStringList pages = QString::fromUtf8(pdftotext.readAllStandardOutput()).split(u'\f');
    // Every page ends with a form feed.
    pages.removeLast();
    QStringList texts;
    for (const QString& page : pages) {
        QStringList lines;
        for (const QString& line : page.split(u'\n'))
            if (!line.simplified().isEmpty())
                lines << line.simplified();
        texts << lines.join(u'\n');
    }
    return texts;
}

// What each page of the printout holds, in the form of pdfPageTexts: the product's name, its own lines of the
// text and its footer.
QStringList expectedPageTexts(VaultPrintView& view, const VaultPrintGeometry& geometry, const QString& displayName) {
    // knowsPageRange must run first so that laidOutRanges and plaintext belong to this geometry.
    // Each page then gets the display name as its header, its own simplified non-empty lines, and
    // the footer "Seite n von count".
    const int count = view.knowsPageRange(geometry);
    QStringList pages;
    for (const VaultPrintView::PageRange& range : view.laidOutRanges()) {
        QStringList lines{displayName};
        for (const QString& line : view.plaintext().mid(range.start, range.length).split(u'\n'))
            if (!line.simplified().isEmpty())
                lines << line.simplified();
        lines << QStringLiteral("Seite %1 von %2").arg(pages.size() + 1).arg(count);
        pages << lines.join(u'\n');
    }
    return pages;
}

class VaultStorePrintingTest : public UnlockedStoreFixture {
protected:
    // Opens a vault of entries titled "Eintrag 0", "Eintrag 1" and so on, 150 by default. Its
    // print-job factory builds the real job around a scripted panel and records both for the test.
    void open(const VaultProductConfiguration& product = VaultProductConfiguration::morvane(), int entries = 150) {
        VaultPayload payload;
        for (int i = 0; i < entries; ++i)
            payload.entries << entry(QStringLiteral("Eintrag %1").arg(i));
        openVault(payload, [&](VaultStore::Dependencies& deps) {
            deps.product = product;
            deps.factories.printJob =
                [this](const VaultPayload& vault, const VaultProductConfiguration::Branding& branding,
                       std::function<bool()> isCurrent, std::function<void(const QString&)> onFailure) {
                    auto owned = std::make_unique<ScriptedPrintPanel>();
                    owned->onOpen = [this](QPrinter&) { ++panelsOpened; };
                    // panel is a plain pointer to the panel that is handed to the job, which owns
                    // it from here on.
                    panel = owned.get();
                    // Every session question that the job and its view ask first runs
                    // onSessionCheck. This lets a test look at the disk or move the clock in the
                    // middle of a print.
                    auto checked = [this, isCurrent = std::move(isCurrent)] {
                        if (onSessionCheck)
                            onSessionCheck();
                        return isCurrent();
                    };
                    auto made = std::make_shared<SystemVaultPrintJob>(vault, branding, std::move(checked),
                                                                      std::move(onFailure), std::move(owned));
                    // The test holds the job only weakly, so it can see whether the job lets go of
                    // itself.
                    job = made;
                    ++jobsMade;
                    return made;
                };
        });
        window.resize(800, 600);
        window.show();
    }

    // Prints through the panel into a PDF file after the test set the printer up as the user would.
    void printToPdf(const QString& pdf, const std::function<void(QPrinter&)>& choose = {}) {
        // An ASSERT here ends only this helper, and the calling test goes on.
        store->printEntireVault(&window);
        ASSERT_TRUE(panel && panel->isOpen());
        panel->printer->setOutputFormat(QPrinter::PdfFormat);
        panel->printer->setOutputFileName(pdf);
        if (choose)
            choose(*panel->printer);
        // The geometry is read after the test has made its own choices, so expectedPages lays out
        // the text exactly as it was printed.
        printedGeometry = VaultPrintGeometry::of(panel->printer->pageLayout());
        panel->answer(true);
        settle();
    }

    QStringList expectedPages() {
        bool current = true;
        VaultPrintView reference(
            store->vault(), [&] { return current; }, nullptr, store->product().branding());
        return expectedPageTexts(reference, printedGeometry, store->product().branding().displayName);
    }

    void settle() {
        // Three rounds of event processing and deferred deletions let queued print work and
        // objects marked for deletion finish.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    QWidget window;
    ScriptedPrintPanel* panel = nullptr;
    std::weak_ptr<SystemVaultPrintJob> job;
    int jobsMade = 0;
    int panelsOpened = 0;
    // Runs before every question the job and its view ask about the session.
    std::function<void()> onSessionCheck;
    VaultPrintGeometry printedGeometry;
};

TEST_F(VaultStorePrintingTest, PrintsEveryPageWithTheStandardSettings) {
    open();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
    store->printEntireVault(&window);
    ASSERT_TRUE(store->hasPrintJob());
    ASSERT_EQ(panel->opened, 1);

    // The panel opens on A4 portrait with 36-point margins, the same geometry as
    // VaultPrintGeometry::standard.
    const VaultPrintGeometry settings = VaultPrintGeometry::of(panel->printer->pageLayout());
    EXPECT_NEAR(settings.paper.width(), 595.28, 0.01);
    EXPECT_NEAR(settings.paper.height(), 841.89, 0.01);
    EXPECT_EQ(settings.margins, QMarginsF(36, 36, 36, 36));
    EXPECT_EQ(panel->printer->pageLayout().orientation(), QPageLayout::Portrait);
    const auto running = job.lock();
    ASSERT_TRUE(running->sheet());
    // While the panel is open, the job shows a sheet titled with the display name followed by "
    // drucken".
    EXPECT_EQ(running->sheet()->windowTitle(), store->product().branding().displayName + QStringLiteral(" drucken"));
    EXPECT_TRUE(running->sheet()->isVisible());

    panel->printer->setOutputFormat(QPrinter::PdfFormat);
    panel->printer->setOutputFileName(pdf);
    panel->answer(true);
    settle();

    const int pages = pdfPageCount(pdf);
    EXPECT_GT(pages, 2);
    // The same text and settings in a fresh view give the same count.
    bool current = true;
    VaultPrintView reference(
        store->vault(), [&] { return current; }, nullptr, store->product().branding());
    // Because the printed settings equal the standard ones, a fresh view laid out with them must
    // give the same page count as the PDF.
    EXPECT_EQ(pages, reference.knowsPageRange(VaultPrintGeometry::standard()));
    // After printing, the job has finished, keeps no vault content, no longer keeps itself alive
    // and has no sheet.
    EXPECT_TRUE(running->isFinished());
    EXPECT_FALSE(running->hasRetainedContent());
    EXPECT_FALSE(running->isRetainingItself());
    EXPECT_FALSE(running->sheet());
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStorePrintingTest, EveryPageHoldsExactlyItsOwnLinesHeaderAndFooter) {
    const struct {
        const char* name;
        QMarginsF margins;
    } cases[] = {
        {"the standard settings", QMarginsF(36, 36, 36, 36)},
        // Wide margins leave room where a neighbouring page's ink would show.
        {"wide margins", QMarginsF(90, 160, 90, 160)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
        printToPdf(pdf, [&](QPrinter& printer) {
            QPageLayout layout = printer.pageLayout();
            // Zeroing the minimum margins lets the printer accept exactly the margins of the case.
            layout.setMinimumMargins(QMarginsF());
            layout.setMargins(c.margins);
            ASSERT_TRUE(printer.setPageLayout(layout));
        });
        const QStringList expected = expectedPages();
        // With 150 entries there are more than ten pages, even with the standard margins.
        ASSERT_GT(expected.size(), 10);
        const QStringList printed = pdfPageTexts(pdf);
        ASSERT_EQ(printed.size(), expected.size());
        for (qsizetype page = 0; page < printed.size(); ++page)
            EXPECT_EQ(printed[page].toStdString(), expected[page].toStdString()) << "page " << page + 1;
        EXPECT_FALSE(store->errorMessage());
    }
}

TEST_F(VaultStorePrintingTest, PrintsOnlyThePagesChosenInThePanelAndSaysWhenThePrintoutHasNone) {
    const struct {
        const char* ranges;
        QList<int> pages; // empty: none of them is in the printout
    } cases[] = {
        {"2-3,5,90-99", {2, 3, 5}},
        {"90-99", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ranges);
        open();
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
        printToPdf(pdf, [&](QPrinter& printer) {
            // The first case mixes pages inside the printout with 90-99, which lies past its end.
            // The second case asks only for pages past the end, since the printout has fewer than
            // 90 pages.
            printer.setPrintRange(QPrinter::PageRange);
            printer.setPageRanges(QPageRanges::fromString(QString::fromLatin1(c.ranges)));
        });
        const QStringList expected = expectedPages();
        ASSERT_GT(expected.size(), 5);
        ASSERT_LT(expected.size(), 90);
        if (c.pages.isEmpty()) {
            // When no chosen page is in the printout, the job reports the layout failure, writes
            // no file and lets go of its content.
            EXPECT_EQ(store->errorMessage(), QString::fromUtf8(SystemVaultPrintJob::layoutFailureMessage));
            EXPECT_FALSE(QFile::exists(pdf));
            EXPECT_TRUE(job.lock()->isFinished());
            EXPECT_FALSE(job.lock()->hasRetainedContent());
            continue;
        }
        QStringList chosen;
        for (const int page : c.pages)
            chosen << expected[page - 1];
        EXPECT_EQ(pdfPageTexts(pdf).join(u'\f').toStdString(), chosen.join(u'\f').toStdString());
        EXPECT_FALSE(store->errorMessage());
    }
}

// The printout holds every password in clear text: no file in its folder is readable by others at any moment.
TEST_F(VaultStorePrintingTest, APrintoutFileIsTheOwnersAloneFromItsFirstByte) {
    // The usual mask, which leaves a file made without care readable by everyone.
    const ScopedUmask usualMask(022);
    const QByteArray olderContent("ein älterer Ausdruck");
    const struct {
        const char* name;
        bool overOlderPrintout;
    } cases[] = {
        {"a new file", false},
        {"over an older printout that others may read", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A printout of a few pages.
        open(VaultProductConfiguration::morvane(), 30);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
        if (c.overOlderPrintout) {
            // The older printout is made readable by everyone (0644), as files created under mask
            // 022 usually are.
            QFile older(pdf);
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write(olderContent);
            older.close();
            ASSERT_EQ(::chmod(QFile::encodeName(pdf).constData(), 0644), 0);
        }
        // The files others could read while the pages are drawn, except an older printout still untouched.
        QStringList readableByOthers;
        int checksWhileDrawing = 0;
        // While the printer paints, every session check lists each file in the folder, hidden
        // files included, and records any that group or others may read. It skips the older
        // printout as long as its bytes are unchanged.
        onSessionCheck = [&] {
            const auto running = job.lock();
            QPrinter* printer = running ? running->printer() : nullptr;
            if (!printer || !printer->paintingActive())
                return;
            ++checksWhileDrawing;
            for (const QFileInfo& file : QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
                QFile content(file.filePath());
                if (c.overOlderPrintout && file.size() == olderContent.size() && content.open(QIODevice::ReadOnly) &&
                    content.readAll() == olderContent)
                    continue;
                if ((fileMode(file.filePath()) & 077) && !readableByOthers.contains(file.fileName()))
                    readableByOthers << file.fileName();
            }
        };
        printToPdf(pdf);
        onSessionCheck = nullptr;
        // The check must have run while painting, or an empty list would prove nothing.
        EXPECT_GT(checksWhileDrawing, 0);
        EXPECT_EQ(readableByOthers.join(u',').toStdString(), "");
        // Afterwards only vault.pdf remains, and its mode is 0600 despite the 022 mask.
        EXPECT_EQ(fileMode(pdf), 0600);
        EXPECT_GT(pdfPageCount(pdf), 2);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("vault.pdf")});
        EXPECT_FALSE(store->errorMessage());
    }
}

TEST_F(VaultStorePrintingTest, APrintThatCannotStartSaysSo) {
    open();
    QTemporaryDir dir;
    // The output cannot be written: its folder does not exist.
    printToPdf(dir.filePath(QStringLiteral("fehlt/vault.pdf")));
    // An output file that cannot be created surfaces as the printer failure message, and the job
    // ends without keeping the vault.
    EXPECT_EQ(store->errorMessage(), QString::fromUtf8(SystemVaultPrintJob::printerFailureMessage));
    EXPECT_TRUE(job.lock()->isFinished());
    EXPECT_FALSE(job.lock()->hasRetainedContent());
}

TEST_F(VaultStorePrintingTest, ASessionEndingWhilePagesAreDrawnLeavesNoPartialPrintout) {
    open();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
    // The idle time runs out while the job draws its pages.
    int checksWhileDrawing = 0;
    onSessionCheck = [&] {
        const auto running = job.lock();
        QPrinter* printer = running ? running->printer() : nullptr;
        // On the fifth session check during painting, the clock jumps ahead by 16 * 60, past the
        // idle limit, so later checks find the session ended.
        if (printer && printer->paintingActive() && ++checksWhileDrawing == 5)
            clock->advance(16 * 60);
    };
    printToPdf(pdf);
    ASSERT_GE(checksWhileDrawing, 5);
    EXPECT_EQ(store->state(), VaultStore::State::locked);
    // A print that is cut short leaves no file behind, not even the pages drawn so far. It sets no
    // error message, since a lock is not a failure.
    EXPECT_FALSE(QFile::exists(pdf)) << pdfPageTexts(pdf).size() << " pages printed";
    EXPECT_FALSE(store->errorMessage());
    // The job may already have released itself; if it has not, it must have finished.
    EXPECT_TRUE(job.lock() == nullptr || job.lock()->isFinished());
}

TEST_F(VaultStorePrintingTest, ALockWhileThePanelIsOpenClosesEverythingAndPrintsNothing) {
    open();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
    store->printEntireVault(&window);
    ASSERT_TRUE(panel->isOpen());
    panel->printer->setOutputFormat(QPrinter::PdfFormat);
    panel->printer->setOutputFileName(pdf);
    const auto running = job.lock();
    QPointer<QDialog> sheet = running->sheet();

    // Locking cancels the panel through its close method, removes the job from the store, and
    // releases the vault content and the printer at once.
    store->lock();
    EXPECT_FALSE(store->hasPrintJob());
    EXPECT_EQ(panel->closed, 1);
    EXPECT_FALSE(running->hasRetainedContent());
    EXPECT_FALSE(running->printer());
    // The sheet disappears, and the job stops keeping itself alive, only after deferred deletions
    // have run.
    settle();
    EXPECT_FALSE(sheet);
    EXPECT_FALSE(running->isRetainingItself());
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_FALSE(store->errorMessage());
}

TEST_F(VaultStorePrintingTest, UnusableSettingsAbortWithOneMessage) {
    open();
    store->printEntireVault(&window);
    panel->printer->setOutputFormat(QPrinter::PdfFormat);
    QTemporaryDir dir;
    panel->printer->setOutputFileName(dir.filePath(QStringLiteral("vault.pdf")));
    // Margins that leave no room for one line of text.
    QPageLayout layout = panel->printer->pageLayout();
    layout.setMinimumMargins(QMarginsF());
    // Margins of 400 at the top and the bottom leave 841.89 - 800 = 41.89 points of height.
    layout.setMargins(QMarginsF(36, 400, 36, 400));
    ASSERT_TRUE(panel->printer->setPageLayout(layout));
    QSignalSpy messages(store.get(), &VaultStore::errorMessageChanged);

    panel->answer(true);
    settle();
    EXPECT_EQ(store->errorMessage(), QString::fromUtf8(SystemVaultPrintJob::layoutFailureMessage));
    // The spy proves that the message is set once, not once for every failed step.
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(job.lock()->isFinished());
    EXPECT_FALSE(job.lock()->hasRetainedContent());
    EXPECT_FALSE(job.lock()->isRetainingItself());
}

TEST_F(VaultStorePrintingTest, RefusedWhereNothingMayPrint) {
    {
        SCOPED_TRACE("the demo");
        // The demo configuration refuses with its own message before any job is made.
        open(VaultProductConfiguration::morvaneDemo());
        store->printEntireVault(&window);
        EXPECT_EQ(store->errorMessage(), QStringLiteral("Drucken ist in der Beispieldemo deaktiviert."));
        EXPECT_EQ(jobsMade, 0);
    }
    {
        SCOPED_TRACE("no window");
        open();
        // Without a window nothing starts and nothing is reported.
        store->printEntireVault(nullptr);
        EXPECT_EQ(jobsMade, 0);
        EXPECT_FALSE(store->errorMessage());
    }
    {
        SCOPED_TRACE("locked");
        open();
        store->lock();
        store->printEntireVault(&window);
        EXPECT_EQ(jobsMade, 0);
    }
    {
        SCOPED_TRACE("another sheet is open on the window");
        open();
        // A window-modal dialog already open on the window still lets the job be made, but its
        // panel never opens and the store keeps no job. With nothing else holding it, the job is
        // gone.
        auto* other = new QDialog(&window);
        other->setWindowModality(Qt::WindowModal);
        other->open();
        store->printEntireVault(&window);
        EXPECT_EQ(jobsMade, 1);
        EXPECT_EQ(panelsOpened, 0);
        EXPECT_FALSE(store->hasPrintJob());
        EXPECT_FALSE(job.lock());
        delete other;
    }
}

TEST_F(VaultStorePrintingTest, ASecondPrintEndsTheFirst) {
    open();
    store->printEntireVault(&window);
    ScriptedPrintPanel* first = panel;
    const auto firstJob = job.lock();
    // Starting a second print finishes the first job, releases its content and closes its panel
    // exactly once.
    store->printEntireVault(&window);
    EXPECT_TRUE(firstJob->isFinished());
    EXPECT_FALSE(firstJob->hasRetainedContent());
    EXPECT_EQ(first->closed, 1);
}

TEST_F(VaultStorePrintingTest, TheWindowMayBeGivenAsItsNativeWindow) {
    open();
    // When the native window is given, the job finds its widget: the panel opens on the job's
    // sheet, and the sheet's parent is the test's window.
    store->printEntireVault(window.windowHandle());
    ASSERT_EQ(panelsOpened, 1);
    EXPECT_EQ(panel->window, job.lock()->sheet());
    EXPECT_EQ(job.lock()->sheet()->parentWidget(), &window);
}

TEST_F(VaultStorePrintingTest, AJobStartsOnce) {
    open();
    store->printEntireVault(&window);
    const auto running = job.lock();
    // A second start is refused without reopening the panel, and the running job keeps its
    // content.
    EXPECT_FALSE(running->start(&window));
    EXPECT_EQ(panel->opened, 1);
    EXPECT_TRUE(running->hasRetainedContent());
}

} // namespace
} // namespace hortel::testing
