// Which way a conversion writes a CSV file of its own: in order, as any
// stream, or composed on several threads with each block written at its
// place, where the file's space can be reserved (conv/job/placed_csv.h,
// Linux).
#pragma once

#include <cstdint>

// How a job writes a CSV file of its own: as the environment's
// KORVANE_CSV_WRITE says, read once ("stream": always in order; "placed":
// placed wherever space can be reserved, however small the file), and with
// KORVANE_CSV_THREADS threads when it gives a number. For tests and
// benchmarks; by default large outputs are placed where they can be, on
// the machine's processors (a few at most).
struct CsvWriting {
    enum Mode { kChosen, kStream, kPlaced };
    Mode mode = kChosen;
    unsigned threads = 0;  // 0: the default

    static const CsvWriting& FromEnvironment();
    // The threads a placed conversion uses.
    unsigned Threads() const;
    // Whether an output of `samples` samples (rows times channels) is
    // placed where it can be.
    bool Places(std::uint64_t samples) const;
};
