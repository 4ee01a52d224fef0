#include "HistoryState.h"
#include "foundation/Base64.h"
#include "foundation/Json.h"
#include "model/VaultCrypto.h"
#include "model/VaultEnvelope.h"
#include "model/VaultEnvelopeValidation.h"
#include "model/VaultPayload.h"

#include <benchmark/benchmark.h>

namespace {

using namespace hortel;

// A vault of 4,096 entries whose revision state records nine saves of each: the payload a store seals on every
// save once the state is near its 4 MiB bound.
const VaultPayload& largePayload() {
    static const VaultPayload payload = [] {
        VaultPayload result;
        result.syncState = bench::historyState(9);
        for (const auto& heads : result.syncState->entries)
            result.entries.append(*heads.first().value);
        result.syncOutbox = QList<SyncPendingFile>();
        result.syncSeen = QStringList();
        return result;
    }();
    return payload;
}

void BM_PayloadEncodeSeal(benchmark::State& state) {
    const VaultPayload& payload = largePayload();
    const SymmetricKey key = SymmetricKey::random();
    qsizetype jsonBytes = 0;
    for (auto _ : state) {
        const QByteArray json = payload.encodedForSealing();
        jsonBytes = json.size();
        benchmark::DoNotOptimize(encrypt(json, key));
    }
    state.counters["jsonBytes"] = double(jsonBytes);
}
BENCHMARK(BM_PayloadEncodeSeal)->Unit(benchmark::kMillisecond);

// Opening as a store loads its vault: decrypt, decode, and validate the revision state before using it.
void BM_PayloadOpenDecode(benchmark::State& state) {
    const SymmetricKey key = SymmetricKey::random();
    const CipherText sealed = encrypt(largePayload().encodedForSealing(), key);
    for (auto _ : state) {
        const VaultPayload payload = VaultPayload::fromJson(json::parseObject(decrypt(sealed, key)));
        payload.syncState->validate();
        benchmark::DoNotOptimize(payload);
    }
}
BENCHMARK(BM_PayloadOpenDecode)->Unit(benchmark::kMillisecond);

// The pieces of opening on their own: reading the document, and building the records from it.
void BM_PayloadParse(benchmark::State& state) {
    const QByteArray json = largePayload().encodedForSealing();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::parseObject(json));
}
BENCHMARK(BM_PayloadParse)->Unit(benchmark::kMillisecond);

void BM_PayloadFromJson(benchmark::State& state) {
    const QJsonObject object = json::parseObject(largePayload().encodedForSealing());
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultPayload::fromJson(object));
}
BENCHMARK(BM_PayloadFromJson)->Unit(benchmark::kMillisecond);

// An envelope whose vault file is about 6.8 MB, the size of a 1,000-entry vault with ten saves each.
VaultEnvelope largeEnvelope() {
    const auto text = [](qsizetype bytes) { return QString::fromLatin1(base64::encode(randomData(bytes))); };
    const QDateTime modified(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    return VaultEnvelope(1, text(32), 600'000, CipherText{base64::encode(randomData(60))},
                         CipherText{base64::encode(randomData(6'800'000 / 4 * 3))}, std::nullopt, modified);
}

// The vault file's bytes as every commit writes them.
void BM_EnvelopePretty(benchmark::State& state) {
    const VaultEnvelope envelope = largeEnvelope();
    for (auto _ : state)
        benchmark::DoNotOptimize(envelope.toPrettyJson());
    state.SetBytesProcessed(state.iterations() * envelope.toPrettyJson().size());
}
BENCHMARK(BM_EnvelopePretty)->Unit(benchmark::kMillisecond);

// The checks persist runs on every envelope before writing it.
void BM_EnvelopeValidate(benchmark::State& state) {
    const VaultEnvelope envelope = largeEnvelope();
    for (auto _ : state)
        VaultEnvelopeValidation::validate(envelope);
}
BENCHMARK(BM_EnvelopeValidate)->Unit(benchmark::kMillisecond);

// The same bytes through QJsonDocument, the yardstick of the direct writer.
void BM_EnvelopePrettyQt(benchmark::State& state) {
    const VaultEnvelope envelope = largeEnvelope();
    for (auto _ : state)
        benchmark::DoNotOptimize(json::pretty(envelope.toJson()));
    state.SetBytesProcessed(state.iterations() * envelope.toPrettyJson().size());
}
BENCHMARK(BM_EnvelopePrettyQt)->Unit(benchmark::kMillisecond);

} // namespace
