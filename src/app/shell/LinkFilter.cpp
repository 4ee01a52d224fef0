#include "shell/LinkFilter.h"

#include <QDesktopServices>
#include <QStringList>

namespace hortel {

namespace {

const QStringList webSchemes{QStringLiteral("http"), QStringLiteral("https")};

// The filter that handles web addresses now; only it may take its handlers down again.
LinkFilter* installedFilter = nullptr;

} // namespace

LinkFilter::LinkFilter(std::optional<QUrl> contact, Opener opener, QObject* parent)
    : QObject(parent), contact_(std::move(contact)), opener_(std::move(opener)) {
    install();
}

LinkFilter::~LinkFilter() {
    if (installedFilter == this)
        uninstall();
}

void LinkFilter::install() {
    for (const QString& scheme : webSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
    installedFilter = this;
}

void LinkFilter::uninstall() {
    for (const QString& scheme : webSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
    installedFilter = nullptr;
}

void LinkFilter::open(const QUrl& url) {
    if (!allows(url))
        return;
    // The system's own opener would hand the address straight back to this handler: step aside for it.
    const bool installed = installedFilter == this;
    if (installed)
        uninstall();
    opener_(url);
    if (installed)
        install();
}

void LinkFilter::openWithSystem(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

} // namespace hortel
