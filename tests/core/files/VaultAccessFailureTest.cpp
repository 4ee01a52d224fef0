/*
 * Checks the one-line message of a vault access failure. The line holds the stage and the target
 * in quotes, then the links of the nested error chain, each as type name and code and joined by
 * arrows, then a summary. The summary is the fixed text unless the outermost error is a
 * HortelError, whose own text takes its place. Errors are built as exception pointers and nested
 * with std::throw_with_nested, so each chain has the shape that real nested throws produce.
 */
#include "files/VaultAccessFailure.h"

#include "files/PlatformFileError.h"
#include "model/HortelError.h"
#include "sync-model/VaultSyncError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>

namespace hortel {
namespace {

template <typename Error> std::exception_ptr error(const Error& value) {
    return std::make_exception_ptr(value);
}

// `outer` raised while `inner` was being handled, as std::throw_with_nested records it.
template <typename Outer> std::exception_ptr over(const Outer& outer, const std::exception_ptr& inner) {
    // Rethrowing inner makes it the current exception, so throw_with_nested stores it in the
    // nested_exception part of the object it throws. Catching that object gives a pointer whose
    // outer error carries inner below it.
    try {
        std::rethrow_exception(inner);
    } catch (...) {
        try {
            std::throw_with_nested(outer);
        } catch (...) {
            return std::current_exception();
        }
    }
    return {};
}

// Platform errors show in the chain as POSIX with their errno value.
QString posixItem(int code) {
    return QStringLiteral("POSIX, Code %1").arg(code);
}

const QString fixedSummary = QStringLiteral(": Dateizugriff oder Verarbeitung fehlgeschlagen.");

TEST(VaultAccessFailure, RendersStageTargetChainAndSummaryInOneLine) {
    // The outer VaultSyncError::invalid shows as Code 0, and the EACCES platform error below it
    // shows as its errno value.
    const VaultAccessFailure failure(QStringLiteral("Sicherung: Ordner vorbereiten"),
                                     QStringLiteral("/srv/Daten/Sicherung"),
                                     over(VaultSyncError::invalid(), error(PlatformFileError(EACCES, {}, "mkdir"))));
    const QString expected =
        QStringLiteral("Stufe „Sicherung: Ordner vorbereiten“ · Datei/Ziel „/srv/Daten/Sicherung“ · VaultSyncError, "
                       "Code 0 → POSIX, Code 13: Dateizugriff oder Verarbeitung fehlgeschlagen.");
    // errorDescription, message and what all give the same line, with what given as UTF-8.
    EXPECT_EQ(failure.errorDescription().toStdString(), expected.toStdString());
    EXPECT_EQ(failure.message(), expected);
    EXPECT_STREQ(failure.what(), expected.toUtf8().constData());
    EXPECT_EQ(failure.stage(), QStringLiteral("Sicherung: Ordner vorbereiten"));
    EXPECT_EQ(failure.url(), QStringLiteral("/srv/Daten/Sicherung"));
}

TEST(VaultAccessFailure, ChainAndSummaryFollowTheUnderlyingErrors) {
    const auto platform = error(PlatformFileError(ENOENT, {}, "open"));
    // The chain is e0, then the VaultSyncError, then e2, then the platform error. Only the first
    // three links are printed, so the ENOENT link is dropped while the fixed summary stays.
    const auto depthFour =
        over(std::runtime_error("e0"), over(VaultSyncError::limit(), over(std::logic_error("e2"), platform)));
    // The inner value is an int, not a std::exception, so the chain stops after the outer
    // runtime_error.
    const auto overNonError = over(std::runtime_error("outer"), std::make_exception_ptr(42));
    const struct {
        const char* name;
        std::exception_ptr underlying;
        QString tail;
    } cases[] = {
        {"a platform error alone", platform, posixItem(ENOENT) + fixedSummary},
        {"a negative code", error(PlatformFileError(-7, {}, "open")), posixItem(-7) + fixedSummary},
        {"a vault error gives the summary", error(HortelError::invalidBackup()),
         QStringLiteral("HortelError, Code 1: Diese Datei ist keine gültige Hortel-Sicherung.")},
        {"a vault error deeper down does not", over(std::runtime_error("outer"), error(HortelError::changedVault())),
         QStringLiteral("std::runtime_error, Code 0 → HortelError, Code 3") + fixedSummary},
        {"four deep shows three", depthFour,
         QStringLiteral("std::runtime_error, Code 0 → VaultSyncError, Code 1 → std::logic_error, Code 0") +
             fixedSummary},
        {"a nested value that is no error ends the chain", overNonError,
         QStringLiteral("std::runtime_error, Code 0") + fixedSummary},
        {"no error at all", std::exception_ptr(), QStringLiteral("unknown, Code 0") + fixedSummary},
    };
    for (const auto& c : cases) {
        const QString line = VaultAccessFailure(QStringLiteral("Lesen"), QStringLiteral("/v"), c.underlying).message();
        EXPECT_EQ(line.toStdString(), (QStringLiteral("Stufe „Lesen“ · Datei/Ziel „/v“ · ") + c.tail).toStdString())
            << c.name;
    }
}

TEST(VaultAccessFailure, EmptyStageKeepsTheQuotationMarks) {
    const QString line =
        VaultAccessFailure(QString(), QStringLiteral("/v"), error(HortelError::invalidPassword())).message();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Stufe „“ · Datei/Ziel „/v“ · "))) << line.toStdString();
}

} // namespace
} // namespace hortel
