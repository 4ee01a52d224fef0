#include "print/SystemVaultPrintJob.h"
#include "print/VaultPrintPanel.h"
#include "print/VaultPrintView.h"
#include "support/UnlockedStoreFixture.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

namespace hortel::testing {
namespace {

// A print panel the test answers for the user.
class ScriptedPrintPanel final : public VaultPrintPanel {
public:
    void open(QWidget* window, QPrinter& printer, std::function<void(bool)> done) override {
        ++opened;
        this->window = window;
        this->printer = &printer;
        done_ = std::move(done);
        if (onOpen)
            onOpen(printer);
    }
    void close() override {
        ++closed;
        answer(false);
    }
    void answer(bool print) {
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

int pdfPageCount(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(file.readAll());
    return int(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

class VaultStorePrintingTest : public UnlockedStoreFixture {
protected:
    void open(const VaultProductConfiguration& product = VaultProductConfiguration::morvane()) {
        VaultPayload payload;
        for (int i = 0; i < 150; ++i)
            payload.entries << entry(QStringLiteral("Eintrag %1").arg(i));
        openVault(payload, [&](VaultStore::Dependencies& deps) {
            deps.product = product;
            deps.factories.printJob =
                [this](const VaultPayload& vault, const VaultProductConfiguration::Branding& branding,
                       std::function<bool()> isCurrent, std::function<void(const QString&)> onFailure) {
                    auto owned = std::make_unique<ScriptedPrintPanel>();
                    owned->onOpen = [this](QPrinter&) { ++panelsOpened; };
                    panel = owned.get();
                    auto made = std::make_shared<SystemVaultPrintJob>(vault, branding, std::move(isCurrent),
                                                                      std::move(onFailure), std::move(owned));
                    job = made;
                    ++jobsMade;
                    return made;
                };
        });
        window.resize(800, 600);
        window.show();
    }

    void settle() {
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
};

TEST_F(VaultStorePrintingTest, PrintsEveryPageWithTheStandardSettings) {
    open();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("vault.pdf"));
    store->printEntireVault(&window);
    ASSERT_TRUE(store->hasPrintJob());
    ASSERT_EQ(panel->opened, 1);

    const VaultPrintGeometry settings = VaultPrintGeometry::of(panel->printer->pageLayout());
    EXPECT_NEAR(settings.paper.width(), 595.28, 0.01);
    EXPECT_NEAR(settings.paper.height(), 841.89, 0.01);
    EXPECT_EQ(settings.margins, QMarginsF(36, 36, 36, 36));
    EXPECT_EQ(panel->printer->pageLayout().orientation(), QPageLayout::Portrait);
    const auto running = job.lock();
    ASSERT_TRUE(running->sheet());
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
    EXPECT_EQ(pages, reference.knowsPageRange(VaultPrintGeometry::standard()));
    EXPECT_TRUE(running->isFinished());
    EXPECT_FALSE(running->hasRetainedContent());
    EXPECT_FALSE(running->isRetainingItself());
    EXPECT_FALSE(running->sheet());
    EXPECT_FALSE(store->errorMessage());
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

    store->lock();
    EXPECT_FALSE(store->hasPrintJob());
    EXPECT_EQ(panel->closed, 1);
    EXPECT_FALSE(running->hasRetainedContent());
    EXPECT_FALSE(running->printer());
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
    layout.setMargins(QMarginsF(36, 400, 36, 400));
    ASSERT_TRUE(panel->printer->setPageLayout(layout));
    QSignalSpy messages(store.get(), &VaultStore::errorMessageChanged);

    panel->answer(true);
    settle();
    EXPECT_EQ(store->errorMessage(), QString::fromUtf8(SystemVaultPrintJob::layoutFailureMessage));
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(job.lock()->isFinished());
    EXPECT_FALSE(job.lock()->hasRetainedContent());
    EXPECT_FALSE(job.lock()->isRetainingItself());
}

TEST_F(VaultStorePrintingTest, RefusedWhereNothingMayPrint) {
    {
        SCOPED_TRACE("the demo");
        open(VaultProductConfiguration::morvaneDemo());
        store->printEntireVault(&window);
        EXPECT_EQ(store->errorMessage(), QStringLiteral("Drucken ist in der Beispieldemo deaktiviert."));
        EXPECT_EQ(jobsMade, 0);
    }
    {
        SCOPED_TRACE("no window");
        open();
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
    store->printEntireVault(&window);
    EXPECT_TRUE(firstJob->isFinished());
    EXPECT_FALSE(firstJob->hasRetainedContent());
    EXPECT_EQ(first->closed, 1);
}

TEST_F(VaultStorePrintingTest, TheWindowMayBeGivenAsItsNativeWindow) {
    open();
    store->printEntireVault(window.windowHandle());
    ASSERT_EQ(panelsOpened, 1);
    EXPECT_EQ(panel->window, job.lock()->sheet());
    EXPECT_EQ(job.lock()->sheet()->parentWidget(), &window);
}

TEST_F(VaultStorePrintingTest, AJobStartsOnce) {
    open();
    store->printEntireVault(&window);
    const auto running = job.lock();
    EXPECT_FALSE(running->start(&window));
    EXPECT_EQ(panel->opened, 1);
    EXPECT_TRUE(running->hasRetainedContent());
}

} // namespace
} // namespace hortel::testing
