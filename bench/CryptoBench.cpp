/*
 * Times the vault's cryptographic steps one at a time: deriving a master key from a passphrase,
 * sealing and opening an 8 MiB payload under a random key, and decoding an envelope at the largest
 * accepted file size. Each benchmark builds its inputs before its timed loop, so only the
 * operation itself is measured, and DoNotOptimize keeps each result from being discarded.
 */
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"

#include <benchmark/benchmark.h>

namespace hortel {
namespace {

// The same 8 MiB (8,388,608 bytes) feeds both directions, so the two throughput figures compare
// directly.
constexpr qsizetype payloadBytes = 8 * 1024 * 1024;

// The floor of every unlock.
void BM_DeriveMasterKey(benchmark::State& state) {
    const QByteArray salt = randomData(32);
    for (auto _ : state)
        benchmark::DoNotOptimize(deriveMasterKey(QStringLiteral("korrekt Pferd Batterie"), salt, 600'000));
}
BENCHMARK(BM_DeriveMasterKey)->Unit(benchmark::kMillisecond);

void BM_Encrypt(benchmark::State& state) {
    const SymmetricKey key = SymmetricKey::random();
    const QByteArray plaintext = randomData(payloadBytes);
    for (auto _ : state)
        benchmark::DoNotOptimize(encrypt(plaintext, key));
    state.SetBytesProcessed(state.iterations() * plaintext.size());
}
BENCHMARK(BM_Encrypt)->Unit(benchmark::kMillisecond);

void BM_Decrypt(benchmark::State& state) {
    const SymmetricKey key = SymmetricKey::random();
    const CipherText sealed = encrypt(randomData(payloadBytes), key);
    for (auto _ : state)
        benchmark::DoNotOptimize(decrypt(sealed, key));
    // Counts plaintext bytes rather than the larger sealed box, matching BM_Encrypt's figure.
    state.SetBytesProcessed(state.iterations() * payloadBytes);
}
BENCHMARK(BM_Decrypt)->Unit(benchmark::kMillisecond);

// A valid envelope with the largest payload box, padded by an ignored member to exactly the file bound.
void BM_EnvelopeDecode(benchmark::State& state) {
    auto text = [](qsizetype bytes) { return QString::fromLatin1(base64::encode(randomData(bytes))); };
    QJsonObject object = VaultEnvelope(1, text(32), 600'000, CipherText{text(60).toLatin1()},
                                       CipherText{text(VaultEnvelopeValidation::maximumPayloadBytes).toLatin1()})
                             .toJson();
    // The empty member goes in first so the measured size already holds its name and quotes; each
    // 'x' then adds exactly one byte.
    object.insert(QStringLiteral("padding"), QString());
    const qsizetype room = VaultEnvelopeValidation::maximumFileBytes - json::compact(object).size();
    object.insert(QStringLiteral("padding"), QString(room, u'x'));
    const QByteArray data = json::compact(object);
    // A negative room, an envelope already over the bound, also lands here.
    if (data.size() != VaultEnvelopeValidation::maximumFileBytes) {
        state.SkipWithError("envelope not at the file bound");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultEnvelopeValidation::decode(data));
    state.SetBytesProcessed(state.iterations() * data.size());
}
BENCHMARK(BM_EnvelopeDecode)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace hortel
