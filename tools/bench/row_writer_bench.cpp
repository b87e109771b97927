// Rows per second of RowWriter alone: one block's text composed in memory, no
// file. Blocks hold 250000 rows (a hundredth of a 25-million-sample capture),
// numbered from 10000000 so row numbers have the digits of a long capture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "conv/csv/row_writer.h"
#include "conv/csv/value_table.h"

namespace {

constexpr std::size_t kRows = 250000;
constexpr std::uint32_t kFirstRow = 10000000;

std::vector<ValueTable> Tables(std::size_t channels) {
    // Settings whose texts are 2 to 9 characters long, as a real capture's are.
    const double scales[] = {1.0, 0.5, 0.02, 2.0};
    const double offsets[] = {0.0, 0.1, 0.003, -0.25};
    std::vector<ValueTable> tables(channels);
    for (std::size_t j = 0; j < channels; ++j) {
        WfmChannel c{};
        c.verticalDivision = scales[j % 4];
        c.verticalOffset = offsets[j % 4];
        BuildValueTable(c, tables[j]);
    }
    return tables;
}

// Noise codes from a fixed generator, so every run composes the same text.
std::vector<std::uint8_t> Codes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> codes(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : codes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<std::uint8_t>(x >> 24);
    }
    return codes;
}

void Run(benchmark::State& state, const std::vector<std::size_t>& lengths) {
    const std::vector<ValueTable> tables = Tables(lengths.size());
    std::vector<std::vector<std::uint8_t>> buffers;
    for (std::size_t j = 0; j < lengths.size(); ++j)
        buffers.push_back(Codes(lengths[j], static_cast<std::uint32_t>(j)));
    std::vector<std::uint32_t> columns(tables.size());
    for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = static_cast<std::uint32_t>(j);
    const RowWriter writer(
        tables.size(), [&tables](std::size_t t, ValueTable& table) { table = tables[t]; }, columns);
    const std::size_t blockRows = *std::max_element(lengths.begin(), lengths.end());
    const auto text = std::make_unique_for_overwrite<char[]>(writer.BytesFor(blockRows));
    std::size_t rows = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::uint32_t index = kFirstRow;
        bytes += writer.ComposeInto(text.get(), buffers, &index, 0, blockRows);
        rows += index - kFirstRow;
        benchmark::DoNotOptimize(text.get());
        benchmark::ClobberMemory();
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// Every channel has a sample in every row.
void BM_Rows(benchmark::State& state) {
    Run(state, std::vector<std::size_t>(static_cast<std::size_t>(state.range(0)), kRows));
}
BENCHMARK(BM_Rows)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// Channels of different lengths: the short ones leave empty cells in the last
// rows, and an empty buffer leaves its column empty in every row.
void BM_RaggedRows(benchmark::State& state) {
    Run(state, {kRows, kRows, kRows / 2, 0});
}
BENCHMARK(BM_RaggedRows)->Unit(benchmark::kMillisecond);

void BM_RaggedRows8(benchmark::State& state) {
    Run(state, {kRows, kRows / 3, kRows, kRows / 2, kRows, 0, kRows - 1, kRows});
}
BENCHMARK(BM_RaggedRows8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
