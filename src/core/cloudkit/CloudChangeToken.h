#pragma once

#include <QByteArray>
#include <QUuid>

#include <algorithm>
#include <optional>

namespace hortel {

// A position in one zone's change feed: the zone's incarnation (new whenever the zone is made again), the last
// change sequence the holder has seen, and the compaction floor the holder began reading the feed from its
// beginning under. What compaction dropped at or below that floor was gone before the holder read anything, so
// the token stays valid until the zone's floor passes both its sequence and that floor. Its archive is what
// pages carry as their opaque token.
struct CloudChangeToken {
    QUuid incarnation;
    qint64 sequence = 0;
    qint64 floor = 0;

    // Whether a zone compacted up to zoneFloor can still continue the feed from this token.
    bool survives(qint64 zoneFloor) const { return std::max(sequence, floor) >= zoneFloor; }

    QByteArray archive() const;
    // Nothing for bytes that are no archive of a token. An archive of the first format, which had no floor,
    // reads with floor 0: it then expires exactly as it did.
    static std::optional<CloudChangeToken> unarchive(const QByteArray& bytes);

    friend bool operator==(const CloudChangeToken&, const CloudChangeToken&) = default;
};

} // namespace hortel
