#pragma once

#include <QJsonObject>
#include <QString>

namespace hortel {

// One AES-256-GCM box in combined form (12-byte nonce, ciphertext, 16-byte tag) as standard base64 text.
struct CipherText {
    QString combined;

    // {"combined": "…"}
    QJsonObject toJson() const;
    // Requires a "combined" text and ignores other members; throws json::DecodeError.
    static CipherText fromJson(const QJsonObject& object);
};

} // namespace hortel
