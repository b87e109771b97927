// The pipe between an output writer and its file, inline and overlapped:
// pieces land in order, each marker runs once the bytes handed over before it
// are written, and a failure stops the writing in the output's order, skips
// the markers after it and comes back as a status, never as a crash or a
// hang. The pieces are large enough for the lanes to take them.
#include "conv/job/write_pipe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;

const Writing kWritings[] = {Writing::kInline, Writing::kOverlapped};
constexpr std::size_t kBig = WritePipe::kOverlapBytes;

std::string NameOf(Writing w) {
    return w == Writing::kInline ? "inline" : "overlapped";
}

// Hands over a piece of `size` bytes of `letter`.
void Fill(WritePipe& pipe, std::size_t size, char letter) {
    pipe.Compose(size, [size, letter](char* out) {
        std::memset(out, letter, size);
        return size;
    });
}

TEST(WritePipe, PiecesAndMarkersInOrder) {
    for (Writing writing : kWritings) {
        TempDir dir;
        const std::string path = dir.PathUtf8("out");
        std::vector<std::int64_t> sizesAtMarkers;
        {
            platform::File out = platform::File::CreateReplacing(path);
            WritePipe pipe(out, writing);
            ASSERT_TRUE(pipe.Put("head", 4));
            // Pieces of growing sizes, composed by whichever lane takes them.
            for (int k = 0; k < 10; ++k) {
                Fill(pipe, kBig + 1000u * static_cast<std::size_t>(k), static_cast<char>('a' + k));
                pipe.AfterWritten([&] { sizesAtMarkers.push_back(out.Size()); });
            }
            EXPECT_EQ(pipe.Drain(), kConvOk) << NameOf(writing);
            EXPECT_EQ(pipe.Written(), 4u + 10 * kBig + 45000u);
        }
        std::string expected = "head";
        std::vector<std::int64_t> expectedSizes;
        for (int k = 0; k < 10; ++k) {
            expected.append(kBig + 1000u * static_cast<std::size_t>(k), static_cast<char>('a' + k));
            expectedSizes.push_back(static_cast<std::int64_t>(expected.size()));
        }
        EXPECT_EQ(fixture::ReadFileText(path), expected) << NameOf(writing);
        EXPECT_EQ(sizesAtMarkers, expectedSizes) << NameOf(writing);
    }
}

// Fails the write with this number (from 1), or throws there.
std::atomic<int> g_writesBeforeFault{0};
bool FailAtTheThirdWrite() {
    return g_writesBeforeFault.fetch_sub(1) > 1;
}
bool ThrowAtTheThirdWrite() {
    if (g_writesBeforeFault.fetch_sub(1) <= 1) throw std::runtime_error("injected");
    return true;
}

// A write that fails or throws, or a composition that throws, at the third
// piece: the two before are written, nothing after, and only their markers run.
TEST(WritePipe, AFailureStopsTheWriting) {
    struct Case {
        const char* what;
        platform::WriteFaultHook hook;
        bool compositionThrows;
        ConvStatus status;
        unsigned long error;
    };
    const Case cases[] = {
        {"write fails", &FailAtTheThirdWrite, false, kConvWriteFailed, platform::kWriteFaultError},
        {"write throws", &ThrowAtTheThirdWrite, false, kConvInternalError, 0},
        {"composition throws", nullptr, true, kConvInternalError, 0},
    };
    for (const Case& c : cases) {
        for (Writing writing : kWritings) {
            const std::string what = std::string(c.what) + ", " + NameOf(writing);
            TempDir dir;
            const std::string path = dir.PathUtf8("out");
            int markersRun = 0;
            {
                platform::File out = platform::File::CreateReplacing(path);
                WritePipe pipe(out, writing);
                g_writesBeforeFault = 3;
                platform::g_writeFaultHook = c.hook;
                for (int k = 0; k < 6; ++k) {
                    if (k == 2 && c.compositionThrows) {
                        pipe.Compose(kBig, [](char*) -> std::size_t {
                            throw std::runtime_error("injected");
                        });
                    } else {
                        Fill(pipe, kBig, 'a');
                    }
                    pipe.AfterWritten([&] { ++markersRun; });
                }
                const ConvStatus drained = pipe.Drain();
                platform::g_writeFaultHook = nullptr;
                EXPECT_EQ(drained, c.status) << what;
                EXPECT_EQ(pipe.Status(), c.status) << what;
                EXPECT_EQ(pipe.Error().Code(), c.error) << what;
                EXPECT_EQ(pipe.Written(), 2 * kBig) << what;
                // Nothing more is written after the failure.
                EXPECT_FALSE(pipe.Put("x", 1)) << what;
                EXPECT_EQ(pipe.Drain(), c.status) << what;
            }
            EXPECT_EQ(markersRun, 2) << what;
            EXPECT_EQ(fixture::ReadFileText(path), std::string(2 * kBig, 'a')) << what;
        }
    }
}

// Settle returns once every composition has run, so what they read may then
// change; the pieces are written in the order they were handed over, though
// the two lanes compose them at once.
TEST(WritePipe, SettleWaitsForEveryComposition) {
    TempDir dir;
    const std::string path = dir.PathUtf8("out");
    std::string expected;
    {
        platform::File out = platform::File::CreateReplacing(path);
        WritePipe pipe(out, Writing::kOverlapped);
        std::vector<char> source(4 * kBig);
        for (int round = 0; round < 8; ++round) {
            std::fill(source.begin(), source.end(), static_cast<char>('A' + round));
            for (std::size_t part = 0; part < 4; ++part) {
                pipe.Compose(kBig, [&source, part](char* piece) {
                    std::memcpy(piece, source.data() + part * kBig, kBig);
                    return kBig;
                });
            }
            EXPECT_EQ(pipe.Settle(), kConvOk);
            expected.append(4 * kBig, static_cast<char>('A' + round));
        }
        EXPECT_EQ(pipe.Drain(), kConvOk);
    }
    EXPECT_EQ(fixture::ReadFileText(path), expected);
}

// A pipe that goes with pieces still queued (the job ended by an exception)
// writes them and runs their markers before its thread ends.
TEST(WritePipe, GoingWithPiecesQueuedWritesThemFirst) {
    TempDir dir;
    const std::string path = dir.PathUtf8("out");
    constexpr std::size_t kPiece = kBig;
    int markersRun = 0;
    {
        platform::File out = platform::File::CreateReplacing(path);
        WritePipe pipe(out, Writing::kOverlapped);
        for (int k = 0; k < 8; ++k) {
            Fill(pipe, kPiece, 'a');
            pipe.AfterWritten([&] { ++markersRun; });
        }
    }
    EXPECT_EQ(fixture::ReadFileText(path).size(), 8 * kPiece);
    EXPECT_EQ(markersRun, 8);
}

}  // namespace
