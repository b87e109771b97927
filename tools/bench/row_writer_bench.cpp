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

void Run(benchmark::State& state, const std::vector<std::size_t>& lengths, double rate = 0) {
    const std::vector<ValueTable> tables = Tables(lengths.size());
    std::vector<std::vector<std::uint8_t>> buffers;
    for (std::size_t j = 0; j < lengths.size(); ++j)
        buffers.push_back(Codes(lengths[j], static_cast<std::uint32_t>(j)));
    std::vector<std::uint32_t> columns(tables.size());
    for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = static_cast<std::uint32_t>(j);
    RowWriter writer(
        tables.size(), [&tables](std::size_t t, ValueTable& table) { table = tables[t]; }, columns);
    if (rate > 0) writer.SetTimeColumn(rate);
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

// Four channels with the time column, at a rate whose sample time is a short
// decimal (1 GSa/s) and at rates whose times are shortest digits of each
// quotient (300 MSa/s, 1 / 7 us): against BM_Rows/4, the column's cost.
void BM_TimedRows(benchmark::State& state, double rate) {
    Run(state, std::vector<std::size_t>(4, kRows), rate);
}
BENCHMARK_CAPTURE(BM_TimedRows, 1GSa, 1e9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimedRows, 300MSa, 3e8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TimedRows, 7us, 1 / 7e-6)->Unit(benchmark::kMillisecond);

// The time texts alone, each row's made from the row number (TimeText) and
// each from the row before (TimeRun).
template <class Writer>
void Times(benchmark::State& state, double rate) {
    const TimeText time(rate);
    char text[TimeText::kMax + 8];
    std::size_t rows = 0;
    for (auto _ : state) {
        Writer writer(time);
        for (std::uint32_t row = kFirstRow; row < kFirstRow + kRows; ++row) {
            benchmark::DoNotOptimize(writer.Write(text, row));
        }
        rows += kRows;
    }
    state.counters["rows/s"] =
        benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
struct Direct {
    explicit Direct(const TimeText& t) : time(t) {}
    char* Write(char* out, std::uint32_t row) { return time.Write(out, row); }
    const TimeText& time;
};
void BM_DirectTimes(benchmark::State& state, double rate) {
    Times<Direct>(state, rate);
}
void BM_RunTimes(benchmark::State& state, double rate) {
    Times<TimeRun>(state, rate);
}
BENCHMARK_CAPTURE(BM_DirectTimes, 1GSa, 1e9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunTimes, 1GSa, 1e9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectTimes, 300MSa, 3e8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunTimes, 300MSa, 3e8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DirectTimes, 7us, 1 / 7e-6)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RunTimes, 7us, 1 / 7e-6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
