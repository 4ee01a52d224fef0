#pragma once

#include "foundation/MessageError.h"

#include <optional>

namespace hortel {

// The error of the revision model and the synchronisation protocol.
class VaultSyncError : public MessageError {
public:
    enum class Code {
        invalid = 0,
        limit = 1,
        immutableConflict = 2,
        stale = 3,
    };

    explicit VaultSyncError(Code code) : code_(code) {}

    static VaultSyncError invalid() { return VaultSyncError(Code::invalid); }
    static VaultSyncError limit() { return VaultSyncError(Code::limit); }
    static VaultSyncError immutableConflict() { return VaultSyncError(Code::immutableConflict); }
    static VaultSyncError stale() { return VaultSyncError(Code::stale); }

    // The same error, naming the one file it was found in: a file that stops synchronisation must be found to
    // be removed. Only the file's name is shown, never its content.
    VaultSyncError inFile(QString name) const;

    Code code() const { return code_; }
    const std::optional<QString>& file() const { return file_; }
    QString message() const override;

    // Equal by kind; the file named is for the reader.
    friend bool operator==(const VaultSyncError& a, const VaultSyncError& b) { return a.code_ == b.code_; }

private:
    QString kindText() const;

    Code code_;
    std::optional<QString> file_;
};

// Runs a check of one file; the synchronisation error it raises names that file.
template <typename Check> decltype(auto) checkingSyncFile(const QString& name, Check&& check) {
    try {
        return check();
    } catch (const VaultSyncError& error) {
        throw error.inFile(name);
    }
}

} // namespace hortel
