/*
 * Builds the main window. It loads the product configuration and hosts the session root; if
 * loading or starting fails, a wrapped plain-text error label takes its place. It then sets the
 * title, adds the product commands and picks an opening size.
 */
#include "shell/DiduvOvavApp.h"

#include "foundation/MessageError.h"
#include "shell/DiduvOvavRoot.h"
#include "shell/VaultProductCommands.h"

#include <QLabel>
#include <QScreen>

namespace hortel {

namespace {

QWidget* startError(const QString& message, QWidget* parent) {
    auto* text = new QLabel(message, parent);
    text->setObjectName(QStringLiteral("app.startError"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // The label's own margin: the main window drops a central widget's contents margins when it polishes it.
    text->setMargin(30);
    return text;
}

} // namespace

DiduvOvavApp::DiduvOvavApp(const VaultBundle& bundle, DiduvOvavSession::Options options, QWidget* parent)
    : QMainWindow(parent) {
    // The fallback title stays in place when loading throws before the product's name is known.
    QString title = QStringLiteral("Hortel");
    try {
        const VaultProductConfiguration product = VaultProductConfiguration::load(bundle);
        title = product.branding().displayName;
        setCentralWidget(new DiduvOvavRoot(std::make_unique<DiduvOvavSession>(product, std::move(options)), this));
    } catch (const MessageError& error) {
        // MessageError is handled first, by its message(); any other standard exception shows its
        // what() text decoded as UTF-8.
        setCentralWidget(startError(error.message(), this));
    } catch (const std::exception& error) {
        setCentralWidget(startError(QString::fromUtf8(error.what()), this));
    }
    setWindowTitle(title);
    addVaultProductCommands(*this, title);
    resize(openingSize(minimumSizeHint(), screen()->availableGeometry().size()));
}

QSize DiduvOvavApp::openingSize(QSize minimum, QSize available) {
    const QSize comfortable(1180, 800);
    // For example, an available area of 1920×1080 scales to 1728×972, which is bounded to
    // 1180×800. An area of 1280×800 scales to 1152×720, which fits as it is. In both cases the
    // result is then grown to at least the minimum.
    return comfortable.boundedTo(available * 0.9).expandedTo(minimum);
}

} // namespace hortel
