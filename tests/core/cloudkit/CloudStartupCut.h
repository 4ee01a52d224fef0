#pragma once

#include "support/LoopbackTcpServer.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

namespace hortel {

// What a client sends first over TCP when it wants TLS.
inline QByteArray tlsRequest() {
    return QByteArray::fromHex("0000000804d2162f");
}

// Where a server that took a connection ends it during start-up without a word, as one in a fast shutdown or
// recovering from a crash does, or a pooler in front of a server that is down.
enum class CloudStartupCut {
    atOnce,          // as it is accepted, before reading anything
    afterTlsRequest, // once it has read the client's request for TLS
    inTlsHandshake,  // once the client's first TLS record, its hello, is in
    // Once the client sends application data: it does only after the handshake, the same in every TLS version.
    afterTlsHandshake,
};

inline QString cloudStartupCutName(CloudStartupCut where) {
    switch (where) {
    case CloudStartupCut::atOnce:
        return QStringLiteral("as accepted");
    case CloudStartupCut::afterTlsRequest:
        return QStringLiteral("after the request for TLS");
    case CloudStartupCut::inTlsHandshake:
        return QStringLiteral("in the TLS handshake");
    case CloudStartupCut::afterTlsHandshake:
        return QStringLiteral("after the TLS handshake");
    }
    return QString();
}

// The cut for a front's connections: the TLS records of the client, the complete ones after its request for
// TLS, decide.
inline LoopbackTcpServer::Cut cloudStartupCut(CloudStartupCut where) {
    return [where](const QByteArray& sent) {
        constexpr char applicationData = 23;
        bool hello = false;
        bool data = false;
        qsizetype at = tlsRequest().size();
        while (at + 5 <= sent.size()) {
            const qsizetype end = at + 5 + qFromBigEndian<quint16>(sent.constData() + at + 3);
            if (end > sent.size())
                break;
            hello = true;
            data = data || sent[at] == applicationData;
            at = end;
        }
        switch (where) {
        case CloudStartupCut::atOnce:
            return true;
        case CloudStartupCut::afterTlsRequest:
            return sent.size() >= tlsRequest().size();
        case CloudStartupCut::inTlsHandshake:
            return hello;
        case CloudStartupCut::afterTlsHandshake:
            return data;
        }
        return true;
    };
}

} // namespace hortel
