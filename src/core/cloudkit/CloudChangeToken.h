#pragma once

#include <QByteArray>
#include <QUuid>

#include <optional>

namespace hortel {

// A position in one zone's change feed: the zone's incarnation (new whenever the zone is made again) and the
// last change sequence the holder has seen. Its archive is what pages carry as their opaque token.
struct CloudChangeToken {
    QUuid incarnation;
    qint64 sequence = 0;

    QByteArray archive() const;
    // Nothing for bytes that are no archive of a token.
    static std::optional<CloudChangeToken> unarchive(const QByteArray& bytes);

    friend bool operator==(const CloudChangeToken&, const CloudChangeToken&) = default;
};

} // namespace hortel
