#include "conv/job/row_picker.h"

#include <algorithm>
#include <cstring>

RowPicker::RowPicker(const RowPlan& plan, std::size_t channels)
    : m_plan(plan), m_extremes(channels) {
    if (m_plan.buckets > 0) m_bucketEnd = m_plan.BucketStart(1);
}

void RowPicker::Take(const SampleCodes& in, std::uint32_t first, std::size_t rows, SampleCodes& out,
                     std::vector<std::uint32_t>& numbers) {
    out.resize(in.size());
    for (auto& buffer : out) buffer.clear();
    numbers.clear();
    if (m_plan.buckets > 0)
        TakePeaks(in, first, rows, out, numbers);
    else
        TakeEvery(in, first, rows, out, numbers);
}

void RowPicker::TakeEvery(const SampleCodes& in, std::uint32_t first, std::size_t rows,
                          SampleCodes& out, std::vector<std::uint32_t>& numbers) const {
    // The first row of the piece that is a multiple of `every` into the
    // window; `every` may be near 2^64, so nothing is added to it or past it.
    const std::uint64_t into = first - m_plan.first;
    const std::uint64_t every = m_plan.every;
    const std::uint64_t past = into % every;
    for (std::uint64_t r = past == 0 ? 0 : every - past; r < rows;
         r = every < rows - r ? r + every : rows) {
        // Below `rows`: an index on any host.
        const auto at = static_cast<std::size_t>(r);
        numbers.push_back(first + static_cast<std::uint32_t>(at));
        for (std::size_t j = 0; j < in.size(); ++j)
            if (at < in[j].size()) out[j].push_back(in[j][at]);
    }
}

void RowPicker::TakePeaks(const SampleCodes& in, std::uint32_t first, std::size_t rows,
                          SampleCodes& out, std::vector<std::uint32_t>& numbers) {
    std::size_t at = 0;
    while (at < rows) {
        const std::size_t to = std::min<std::size_t>(rows, m_bucketEnd - first);
        Scan(in, first, at, to);
        at = to;
        if (first + at == m_bucketEnd) EndBucket(out, numbers);
    }
}

void RowPicker::Scan(const SampleCodes& in, std::uint32_t first, std::size_t from, std::size_t to) {
    for (std::size_t j = 0; j < in.size(); ++j) {
        const std::size_t have = std::min(to, in[j].size());
        if (have <= from) continue;
        const std::uint8_t* const data = in[j].data();
        const std::uint8_t* const begin = data + from;
        const std::uint8_t* const end = data + have;
        // The extremes' values in one pass the compiler vectorizes; their
        // first rows by a search (memchr) only when they are new.
        std::uint8_t lo = 255, hi = 0;
        for (const std::uint8_t* p = begin; p < end; ++p) {
            lo = std::min(lo, *p);
            hi = std::max(hi, *p);
        }
        const auto rowOf = [&](const std::uint8_t* p) {
            return first + static_cast<std::uint32_t>(p - data);
        };
        // The code is in [begin, end): the search finds it.
        const auto rowOfFirst = [&](std::uint8_t code) {
            return rowOf(static_cast<const std::uint8_t*>(
                std::memchr(begin, code, static_cast<std::size_t>(end - begin))));
        };
        Extremes& e = m_extremes[j];
        if (e.count == 0) {
            e.firstCode = *begin;
            e.firstRow = rowOf(begin);
            e.min = lo, e.minRow = rowOfFirst(lo);
            e.max = hi, e.maxRow = rowOfFirst(hi);
        } else {
            if (lo < e.min) e.min = lo, e.minRow = rowOfFirst(lo);
            if (hi > e.max) e.max = hi, e.maxRow = rowOfFirst(hi);
        }
        e.lastCode = *(end - 1);
        e.lastRow = rowOf(end - 1);
        e.count += static_cast<std::uint32_t>(have - from);
    }
}

void RowPicker::EndBucket(SampleCodes& out, std::vector<std::uint32_t>& numbers) {
    bool numbered = false;
    for (std::size_t j = 0; j < m_extremes.size(); ++j) {
        Extremes& e = m_extremes[j];
        if (e.count == 0) continue;  // the channel has ended
        // The two extremes in the order they occur; a flat bucket gives its
        // first and last sample.
        std::uint8_t a = e.min, b = e.max;
        std::uint32_t rowA = e.minRow, rowB = e.maxRow;
        if (e.min == e.max) {
            a = e.firstCode, rowA = e.firstRow;
            b = e.lastCode, rowB = e.lastRow;
        } else if (rowB < rowA) {
            std::swap(a, b);
            std::swap(rowA, rowB);
        }
        out[j].push_back(a);
        out[j].push_back(b);
        // The row numbers are the first channel's that has samples here.
        if (!numbered) {
            numbers.push_back(rowA);
            numbers.push_back(rowB);
            numbered = true;
        }
        e = Extremes{};
    }
    if (!numbered) {
        // Past the end of every channel written (a longer one is not): two
        // rows of empty cells, as the whole output has there.
        numbers.push_back(m_plan.BucketStart(m_bucket));
        numbers.push_back(m_bucketEnd - 1);
    }
    ++m_bucket;
    if (m_bucket < m_plan.buckets) m_bucketEnd = m_plan.BucketStart(m_bucket + 1);
}
