#include "files/VaultAccessFailure.h"

#include "files/PlatformFileError.h"
#include "model/HortelError.h"
#include "sync-model/VaultSyncBackendError.h"
#include "sync-model/VaultSyncError.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <optional>
#include <typeinfo>
#include <vector>

namespace hortel {

namespace {

// The name of the error's dynamic type, without our own namespace and without the wrapper that
// std::throw_with_nested puts around it: a stable domain for errors of any type.
QString typeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                           std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : type.name());
    const QLatin1String wrapper("std::_Nested_exception<");
    if (name.startsWith(wrapper) && name.endsWith(QLatin1Char('>')))
        name = name.mid(wrapper.size(), name.size() - wrapper.size() - 1);
    if (name.endsWith(QLatin1String(" const")))
        name.chop(6);
    if (name.startsWith(QLatin1String("hortel::")))
        name.remove(0, 8);
    return name;
}

template <typename Error> const Error* as(const std::exception& error) {
    return dynamic_cast<const Error*>(&error);
}

// One item of the chain: "domain, Code n". The platform's message is left out: it is not German, and the code
// says the same.
QString item(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QString domain = typeName(typeid(e));
        qint64 code = 0;
        if (const auto* platform = as<PlatformFileError>(e)) {
            domain = QStringLiteral("POSIX");
            code = platform->errorNumber();
        } else if (const auto* vault = as<HortelError>(e)) {
            code = qint64(vault->code());
        } else if (const auto* sync = as<VaultSyncError>(e)) {
            code = qint64(sync->code());
        } else if (const auto* backend = as<VaultSyncBackendError>(e)) {
            code = qint64(backend->code());
        }
        return domain + QStringLiteral(", Code ") + QString::number(code);
    } catch (...) {
        return QStringLiteral("unknown, Code 0");
    }
}

// The error that `error` was raised over, if it is an error object at all.
std::exception_ptr underlyingOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::nested_exception& nested) {
        std::exception_ptr inner = nested.nested_ptr();
        if (!inner)
            return {};
        try {
            std::rethrow_exception(inner);
        } catch (const std::exception&) {
            return inner;
        } catch (...) {
            return {};
        }
    } catch (...) {
        return {};
    }
}

std::optional<QString> hortelMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HortelError& vault) {
        return vault.message();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

QString VaultAccessFailure::errorDescription() const {
    // Only the outermost error decides the summary.
    const std::optional<QString> vaultMessage = underlying_ ? hortelMessage(underlying_) : std::nullopt;
    const QString summary = vaultMessage.value_or(QStringLiteral("Dateizugriff oder Verarbeitung fehlgeschlagen."));

    QStringList chain;
    if (underlying_) {
        chain << item(underlying_);
        std::vector<std::exception_ptr> seen{underlying_};
        std::exception_ptr current = underlying_;
        for (int step = 0; step < 2; ++step) {
            const std::exception_ptr next = underlyingOf(current);
            if (!next || std::find(seen.begin(), seen.end(), next) != seen.end())
                break;
            seen.push_back(next);
            chain << item(next);
            current = next;
        }
    } else {
        chain << QStringLiteral("unknown, Code 0");
    }

    return QStringLiteral("Stufe „") + stage_ + QStringLiteral("“ · Datei/Ziel „") + url_ + QStringLiteral("“ · ") +
           chain.join(QStringLiteral(" → ")) + QStringLiteral(": ") + summary;
}

} // namespace hortel
