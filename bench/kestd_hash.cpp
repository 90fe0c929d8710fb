// Lookup and insertion cost of the daemon's hash tables at 1K and 1M entries,
// with 4-byte keys (ids) and 24-byte keys (interface keys).
//
// BM_Find probes 1024 keys of the table, spread over the whole key range,
// in a shuffled order: the cost is the table's own work per lookup, so a
// constant-time table shows about the same time at 1K and at 1M entries
// (a table that scans or walks long chains would grow with the size).
// BM_FindSpread probes every key in a shuffled order: at 1M entries that is
// bound by memory latency (each probe misses the caches), which any hash
// table pays, and is shown for reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "hash_table.h"

namespace {

// Distinct, deterministic keys of length L for index i.
template <size_t L> std::array<unsigned char, L> make_key(uint64_t i)
{
    std::array<unsigned char, L> k{};
    uint64_t x = i * 0x9e3779b97f4a7c15ull + 12345;
    for (size_t b = 0; b < L; b += 8) {
        uint64_t w = b == 0 ? i : x ^ (x >> 29);
        std::memcpy(k.data() + b, &w, std::min<size_t>(8, L - b));
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
    return k;
}

template <size_t L> std::vector<std::array<unsigned char, L>> make_keys(size_t n)
{
    std::vector<std::array<unsigned char, L>> keys(n);
    for (size_t i = 0; i < n; ++i)
        keys[i] = make_key<L>(i);
    return keys;
}

template <size_t L> hash_table_t *filled_table(const std::vector<std::array<unsigned char, L>> &keys)
{
    hash_table_t *ht = hash_table_alloc(1024);
    for (const auto &k : keys)
        hash_table_add(ht, k.data(), L, const_cast<unsigned char *>(k.data()));
    return ht;
}

// Probes the keys of the given indexes round and round.
template <size_t L>
void probe(benchmark::State &state, hash_table_t *ht,
           const std::vector<std::array<unsigned char, L>> &probes)
{
    size_t i = 0;
    for (auto _ : state) {
        void *v = nullptr;
        benchmark::DoNotOptimize(hash_table_find(ht, probes[i].data(), L, &v));
        benchmark::DoNotOptimize(v);
        if (++i == probes.size())
            i = 0;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

template <size_t L> void BM_Find(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    auto keys = make_keys<L>(n);
    hash_table_t *ht = filled_table<L>(keys);
    std::mt19937 rng(7);
    std::vector<std::array<unsigned char, L>> probes(1024);
    for (auto &p : probes)
        p = keys[rng() % n];
    probe<L>(state, ht, probes);
    hash_table_free(ht);
}

template <size_t L> void BM_FindSpread(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    auto keys = make_keys<L>(n);
    hash_table_t *ht = filled_table<L>(keys);
    auto probes = keys;
    std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    probe<L>(state, ht, probes);
    hash_table_free(ht);
}

template <size_t L> void BM_Add(benchmark::State &state)
{
    const size_t n = static_cast<size_t>(state.range(0));
    auto keys = make_keys<L>(n);
    for (auto _ : state) {
        hash_table_t *ht = hash_table_alloc(1024);
        for (size_t i = 0; i < n; ++i)
            benchmark::DoNotOptimize(hash_table_add(ht, keys[i].data(), L, &keys[i]));
        state.PauseTiming();
        hash_table_free(ht);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}

} // namespace

BENCHMARK(BM_Find<4>)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_Find<24>)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_FindSpread<4>)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_FindSpread<24>)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_Add<4>)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Add<24>)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
