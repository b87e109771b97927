#include "conv/job/csv_writing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Outputs of this many samples on are placed by default (some 8 MB of
// CSV); smaller ones are not worth the threads.
constexpr std::uint64_t kPlaceFromSamples = std::uint64_t{1} << 20;
// The threads by default, at most.
constexpr unsigned kMostThreads = 4;

}  // namespace

const CsvWriting& CsvWriting::FromEnvironment() {
    static const CsvWriting writing = [] {
        CsvWriting w;
        if (const char* asked = std::getenv("KORVANE_CSV_WRITE")) {
            if (std::strcmp(asked, "stream") == 0) w.mode = kStream;
            if (std::strcmp(asked, "placed") == 0) w.mode = kPlaced;
        }
        if (const char* count = std::getenv("KORVANE_CSV_THREADS")) {
            const long n = std::strtol(count, nullptr, 10);
            if (n > 0 && n <= 256) w.threads = static_cast<unsigned>(n);
        }
        return w;
    }();
    return writing;
}

unsigned CsvWriting::Threads() const {
    if (threads != 0) return threads;
    return std::clamp(std::thread::hardware_concurrency(), 1U, kMostThreads);
}

bool CsvWriting::Places(std::uint64_t samples) const {
    switch (mode) {
        case kStream:
            return false;
        case kPlaced:
            return true;
        case kChosen:
            break;
    }
    return samples >= kPlaceFromSamples;
}
