// Which rows of a capture an output holds: a window of rows, and in it every
// Nth row, or at most N rows that keep each channel's extremes ("peak
// detect"). RowChoice is what is asked for; RowPlan is that choice made for
// one capture, in its row numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conv/conv_status.h"

// One end of a window: seconds from the first sample, or a row number.
struct RowBound {
    enum Unit { kNone, kSeconds, kRow };
    Unit unit = kNone;
    double seconds = 0;
    std::uint64_t row = 0;
};

struct RowChoice {
    RowBound from;  // the first row kept (inclusive); none: row 0
    RowBound to;    // the row after the window (exclusive); none: the end
    // Keeps rows 0, every, 2 * every, ... of the window.
    std::uint64_t every = 1;
    // At most this many rows (2 or more; 0: no limit): the window is cut
    // into peaks / 2 buckets, each giving two rows, the minimum and the
    // maximum of each channel in the order they occur.
    std::uint64_t peaks = 0;

    bool IsWhole() const {
        return from.unit == RowBound::kNone && to.unit == RowBound::kNone && every == 1 &&
               peaks == 0;
    }
};

// A bound as the command line writes it: seconds ("0.5", "2.5us", "10ms",
// "1e-3s"; suffixes s, ms, us, ns, ps) or a row number with "r" after it
// ("1000r"). Nothing for any other text or a negative or infinite number.
std::optional<RowBound> ParseRowBound(std::string_view text);

struct RowPlan {
    std::uint32_t first = 0;  // the window's first row
    std::uint32_t end = 0;    // the row after its last
    std::uint64_t every = 1;
    std::uint32_t buckets = 0;      // peak-detect buckets; 0: every `every`th row
    std::uint64_t rows = 0;         // the rows the output holds
    bool chosen = false;            // rows were chosen: not the whole capture as it is
    std::uint32_t captureRows = 0;  // the capture's rows, which the window lies in

    std::uint32_t WindowRows() const { return end - first; }
    // The rows are not the window's every row: they are picked from it.
    bool Picks() const { return every > 1 || buckets > 0; }
    // The window's rows per output row: `every`, or on average over the
    // buckets.
    double Spacing() const {
        if (buckets == 0 || rows == 0) return static_cast<double>(every);
        return static_cast<double>(WindowRows()) / static_cast<double>(rows);
    }
    // The bounds of bucket `b`: [BucketStart(b), BucketStart(b + 1)).
    std::uint32_t BucketStart(std::uint64_t b) const {
        return first + static_cast<std::uint32_t>(b * WindowRows() / buckets);
    }
};

// The whole capture of `captureRows` rows, each kept.
RowPlan WholeCapture(std::uint32_t captureRows);

// `choice` made for a capture of `captureRows` rows sampled at `frequency`.
// A `to` past the end is the end. kConvRowsOutside when the window holds
// none of the capture's rows, kConvNoSampleTime when a bound in seconds
// meets a capture whose frequency gives no times.
ConvStatus PlanRows(const RowChoice& choice, std::uint32_t captureRows, double frequency,
                    RowPlan& plan);

// The choice in the command line's words, for messages: "--from 10ms --to 20ms".
std::string DescribeRowChoice(const RowChoice& choice);
