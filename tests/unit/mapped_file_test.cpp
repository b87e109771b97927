// The read-only file map: the bytes are the file's, the first `size` bytes
// only, and what cannot be mapped (nothing to map, a closed file) gives an
// unmapped object. A map outlives the file object it was made from.
#include "platform/mapped_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "tests/support/wfm_fixture.h"

namespace {

using fixture::TempDir;
using platform::File;
using platform::MappedFile;

TEST(MappedFile, HoldsTheFilesBytesAndOutlivesTheFile) {
    TempDir dir;
    const std::vector<std::uint8_t> bytes = fixture::Ramp(70000, 3);
    fixture::WriteFileBytes(dir.PathUtf8("f.bin"), bytes);
    MappedFile map;
    {
        File f = File::OpenRead(dir.Path("f.bin"));
        ASSERT_TRUE(f.IsOpen());
        map = MappedFile::Map(f, bytes.size());
    }
    ASSERT_TRUE(map.IsMapped());
    ASSERT_EQ(map.size(), bytes.size());
    EXPECT_EQ(std::memcmp(map.data(), bytes.data(), bytes.size()), 0);

    MappedFile moved = std::move(map);
    EXPECT_FALSE(map.IsMapped());  // NOLINT: the moved-from state is what is tested
    EXPECT_EQ(map.data(), nullptr);
    ASSERT_TRUE(moved.IsMapped());
    EXPECT_EQ(moved.data()[69999], bytes[69999]);
}

TEST(MappedFile, MapsTheFirstBytesAsked) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("f.bin"), fixture::Ramp(5000));
    File f = File::OpenRead(dir.Path("f.bin"));
    const MappedFile map = MappedFile::Map(f, 10);
    ASSERT_TRUE(map.IsMapped());
    EXPECT_EQ(map.size(), 10u);
    EXPECT_EQ(map.data()[9], 9);
}

TEST(MappedFile, NothingToMapGivesAnUnmappedObject) {
    TempDir dir;
    fixture::WriteFileBytes(dir.PathUtf8("empty.bin"), {});
    File empty = File::OpenRead(dir.Path("empty.bin"));
    ASSERT_TRUE(empty.IsOpen());
    EXPECT_FALSE(MappedFile::Map(empty, 0).IsMapped());
    EXPECT_FALSE(MappedFile::Map(File(), 16).IsMapped());
}

}  // namespace
