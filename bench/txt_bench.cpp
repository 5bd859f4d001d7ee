// Decoding a service instance's TXT record: a typical 1,300-byte record of 60 items, and the
// largest record the platform can hand over (65,535 bytes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "bonjour/txt_decoding.hpp"

namespace zo::bench {
namespace {

// Items "key=value" whose lengths add up to exactly `total` bytes of record.
std::vector<unsigned char> record(int items, std::size_t total, const char *keyFormat) {
    std::vector<std::string> texts;
    std::size_t used = 0;
    for (int i = 0; i < items; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, keyFormat, i);
        texts.push_back(std::string(key) + "=");
        used += 1 + texts.back().size();
    }
    // Spread the rest over the values, none longer than an item can be.
    std::size_t left = total - used;
    for (int i = 0; i < items; ++i) {
        const std::size_t share = left / static_cast<std::size_t>(items - i);
        for (std::size_t k = 0; k < share; ++k) {
            texts[static_cast<std::size_t>(i)].push_back(
                static_cast<char>('a' + (static_cast<std::size_t>(i) + k) % 26));
        }
        left -= share;
    }
    std::vector<unsigned char> bytes;
    for (const std::string &text : texts) {
        bytes.push_back(static_cast<unsigned char>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

void decode(benchmark::State &state, const std::vector<unsigned char> &bytes,
            std::size_t expectedItems) {
    const auto length = static_cast<std::uint16_t>(bytes.size());
    if (decodeTxt(length, bytes.data()).size() != expectedItems) {
        state.SkipWithError("the record did not decode to its items");
        return;
    }
    AllocationTally tally;
    tally.start();
    for (auto _ : state) {
        TxtEntries entries = decodeTxt(length, bytes.data());
        benchmark::DoNotOptimize(entries.data());
    }
    tally.stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(bytes.size()));
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(tally.total()), benchmark::Counter::kAvgIterations);
    state.counters["items"] = static_cast<double>(expectedItems);
}

void BM_Typical(benchmark::State &state) {
    const auto bytes = record(60, 1300, "key%02d");
    decode(state, bytes, 60);
}

// 256 items: 255 of 256 bytes and one of 255.
void BM_Largest(benchmark::State &state) {
    const auto bytes = record(256, 65535, "k%03d");
    decode(state, bytes, 256);
}

}  // namespace
}  // namespace zo::bench

BENCHMARK(zo::bench::BM_Typical)->Name("txt/decode_1300_bytes_60_items");
BENCHMARK(zo::bench::BM_Largest)->Name("txt/decode_65535_bytes_256_items");
