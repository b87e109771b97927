// The pipe between an output writer and its file, inline and overlapped:
// pieces land in order, each marker runs once the bytes sent before it are
// written, and a failed or throwing write stops the writing, skips the
// markers after it and comes back as a status, never as a crash or a hang.
#include "conv/out/write_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fault_injection.h"
#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;

const Writing kWritings[] = {Writing::kInline, Writing::kOverlapped};

std::string NameOf(Writing w) {
    return w == Writing::kInline ? "inline" : "overlapped";
}

// Sends `pieces` pieces of `size` bytes, piece k filled with the letter 'a' + k.
void SendPieces(WritePipe& pipe, int pieces, std::size_t size) {
    for (int k = 0; k < pieces; ++k) {
        char* p = pipe.Take(size);
        if (!p) return;
        std::memset(p, 'a' + k, size);
        pipe.Send(size);
    }
}

TEST(WritePipe, PiecesAndMarkersInOrder) {
    for (Writing writing : kWritings) {
        TempDir dir;
        const std::string path = dir.PathUtf8("out");
        std::vector<std::int64_t> sizesAtMarkers;
        {
            platform::File out = platform::File::CreateReplacing(fixture::ToPath(path));
            WritePipe pipe(out, writing);
            ASSERT_TRUE(pipe.Put("head", 4));
            // More pieces than the pipe lends at once, of growing sizes.
            for (int k = 0; k < 10; ++k) {
                const std::size_t size = 1000u * static_cast<std::size_t>(k + 1);
                char* p = pipe.Take(size);
                ASSERT_NE(p, nullptr);
                std::memset(p, 'a' + k, size);
                pipe.Send(size);
                pipe.AfterWritten([&] { sizesAtMarkers.push_back(out.Size()); });
            }
            EXPECT_EQ(pipe.Drain(), kConvOk) << NameOf(writing);
            EXPECT_EQ(pipe.Written(), 4u + 55000u);
        }
        std::string expected = "head";
        std::vector<std::int64_t> expectedSizes;
        for (int k = 0; k < 10; ++k) {
            expected.append(1000u * static_cast<std::size_t>(k + 1), static_cast<char>('a' + k));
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

TEST(WritePipe, AFailedOrThrowingWriteStopsTheWriting) {
    struct Case {
        platform::WriteFaultHook hook;
        ConvStatus status;
        unsigned long error;
    };
    const Case cases[] = {{&FailAtTheThirdWrite, kConvWriteFailed, EIO},
                          {&ThrowAtTheThirdWrite, kConvInternalError, 0}};
    for (const Case& c : cases) {
        for (Writing writing : kWritings) {
            const std::string what = NameOf(writing) + " status " + std::to_string(c.status);
            TempDir dir;
            const std::string path = dir.PathUtf8("out");
            int markersRun = 0;
            {
                platform::File out = platform::File::CreateReplacing(fixture::ToPath(path));
                WritePipe pipe(out, writing);
                g_writesBeforeFault = 3;
                platform::g_writeFaultHook = c.hook;
                for (int k = 0; k < 6; ++k) {
                    SendPieces(pipe, 1, 100);
                    pipe.AfterWritten([&] { ++markersRun; });
                }
                const ConvStatus drained = pipe.Drain();
                platform::g_writeFaultHook = nullptr;
                EXPECT_EQ(drained, c.status) << what;
                EXPECT_EQ(pipe.Status(), c.status) << what;
                EXPECT_EQ(pipe.Error().Code(), c.error) << what;
                EXPECT_EQ(pipe.Written(), 200u) << what;
                // Nothing more is lent or written after the failure.
                EXPECT_EQ(pipe.Take(10), nullptr) << what;
                EXPECT_FALSE(pipe.Put("x", 1)) << what;
            }
            EXPECT_EQ(markersRun, 2) << what;
            EXPECT_EQ(fixture::ReadFileText(path), std::string(100, 'a') + std::string(100, 'a'))
                << what;
        }
    }
}

// A pipe that goes with pieces still queued (the job ended by an exception)
// writes them and runs their markers before its thread ends.
TEST(WritePipe, GoingWithPiecesQueuedWritesThemFirst) {
    TempDir dir;
    const std::string path = dir.PathUtf8("out");
    constexpr std::size_t kPiece = 1 << 16;
    int markersRun = 0;
    {
        platform::File out = platform::File::CreateReplacing(fixture::ToPath(path));
        WritePipe pipe(out, Writing::kOverlapped);
        for (int k = 0; k < 20; ++k) {
            SendPieces(pipe, 1, kPiece);
            pipe.AfterWritten([&] { ++markersRun; });
        }
    }
    EXPECT_EQ(fixture::ReadFileText(path).size(), 20 * kPiece);
    EXPECT_EQ(markersRun, 20);
}

}  // namespace
