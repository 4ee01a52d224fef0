#include "shell/DiduvOvavApp.h"

#include "foundation/MessageError.h"
#include "shell/DiduvOvavRoot.h"
#include "shell/VaultProductCommands.h"

#include <QLabel>

namespace hortel {

namespace {

QWidget* startError(const QString& message, QWidget* parent) {
    auto* text = new QLabel(message, parent);
    text->setObjectName(QStringLiteral("app.startError"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setContentsMargins(30, 30, 30, 30);
    return text;
}

} // namespace

DiduvOvavApp::DiduvOvavApp(const VaultBundle& bundle, DiduvOvavSession::Options options, QWidget* parent)
    : QMainWindow(parent) {
    QString title = QStringLiteral("Hortel");
    try {
        const VaultProductConfiguration product = VaultProductConfiguration::load(bundle);
        title = product.branding().displayName;
        setCentralWidget(new DiduvOvavRoot(std::make_unique<DiduvOvavSession>(product, std::move(options)), this));
    } catch (const MessageError& error) {
        setCentralWidget(startError(error.message(), this));
    } catch (const std::exception& error) {
        setCentralWidget(startError(QString::fromUtf8(error.what()), this));
    }
    setWindowTitle(title);
    addVaultProductCommands(*this, title);
}

} // namespace hortel
