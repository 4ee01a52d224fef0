#include "foundation/Base64.h"
#include "foundation/SecureRandom.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray randomBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    hortel::fillRandom(bytes.data(), size_t(count));
    return bytes;
}

// The base64 text of an 8 MiB sealed box (plaintext plus nonce and tag).
void BM_Base64Decode(benchmark::State& state) {
    const QByteArray text = hortel::base64::encode(randomBytes(8 * 1024 * 1024 + 28));
    for (auto _ : state)
        benchmark::DoNotOptimize(hortel::base64::decode(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Base64Decode)->Unit(benchmark::kMillisecond);

} // namespace
