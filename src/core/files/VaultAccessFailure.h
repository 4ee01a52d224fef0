#pragma once

#include "files/PlatformFileError.h"
#include "foundation/MessageError.h"

#include <QString>

#include <exception>

namespace hortel {

// A failed file step as the user sees it: which step, on which file or folder, and what was reported, down to
// the underlying causes (errors nested with std::throw_with_nested).
class VaultAccessFailure : public MessageError {
public:
    VaultAccessFailure(QString stage, QString url, std::exception_ptr underlying)
        : stage_(std::move(stage)), url_(std::move(url)), underlying_(std::move(underlying)) {}

    const QString& stage() const { return stage_; }
    const QString& url() const { return url_; }
    const std::exception_ptr& underlying() const { return underlying_; }

    // The report as one German line: stage, target, the chain of at most three errors, and a summary.
    QString errorDescription() const;
    QString message() const override { return errorDescription(); }

private:
    QString stage_;
    QString url_;
    std::exception_ptr underlying_;
};

// Runs one step of file work on the target. An error the system reports becomes a report of the step, so that the
// user reads which step failed on what and the error's code rather than the system's own English text; every
// other error passes unchanged.
template <typename Step>
decltype(auto) reportingSystemErrors(const QString& stage, const QString& target, Step&& step) {
    try {
        return step();
    } catch (const PlatformFileError&) {
        throw VaultAccessFailure(stage, target, std::current_exception());
    }
}

} // namespace hortel
