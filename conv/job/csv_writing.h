// Which way a conversion writes a CSV file of its own: through writes, or
// composed on several threads straight into the mapped file where its
// space can be reserved (conv/job/mapped_csv.h, Linux).
#pragma once

#include <cstdint>

// How a job writes a CSV file of its own: as the environment's
// KORVANE_CSV_WRITE says, read once ("stream": always through writes;
// "mapped": mapped wherever space can be reserved, however small the
// file), and with KORVANE_CSV_THREADS threads when it gives a number. For
// tests and benchmarks; by default large outputs are mapped where they
// can be, on the machine's processors (a few at most).
struct CsvWriting {
    enum Mode { kChosen, kStream, kMapped };
    Mode mode = kChosen;
    unsigned threads = 0;  // 0: the default

    static const CsvWriting& FromEnvironment();
    // The threads a mapped conversion uses.
    unsigned Threads() const;
    // Whether an output of `bytes` bytes is mapped where it can be.
    bool Maps(std::uint64_t bytes) const;
};
