#pragma once

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace hortel {

// While it lives, every request to open a web address (QDesktopServices::openUrl, a label's external link)
// passes here: only the product's contact address reaches the system; every other request counts as handled
// and opens nothing. Without a contact address everything is swallowed.
class LinkFilter final : public QObject {
    Q_OBJECT

public:
    using Opener = std::function<void(const QUrl&)>;

    // `opener` hands an allowed address to the system; tests pass their own.
    explicit LinkFilter(std::optional<QUrl> contact, Opener opener = openWithSystem, QObject* parent = nullptr);
    ~LinkFilter() override;

    bool allows(const QUrl& url) const { return contact_ && url == *contact_; }
    static void openWithSystem(const QUrl& url);

public slots:
    // The handler of web addresses while the filter is installed.
    void open(const QUrl& url);

private:
    void install();
    void uninstall();

    std::optional<QUrl> contact_;
    Opener opener_;
};

} // namespace hortel
