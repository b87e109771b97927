#include "python/capture.h"

#include <algorithm>

#include "conv/formats/description.h"
#include "conv/wfm/wfm_reader.h"

namespace {

// The job's test at each block, taken for the whole channel at once.
bool RunsPastEnd(const WfmChannel& c, std::uint64_t size) {
    return c.dataLength > 0 && std::uint64_t{c.dataOffset} + c.dataLength > size;
}

}  // namespace

ConvStatus Capture::Open(const CString& path) {
    platform::File file = platform::File::OpenRead(path);
    if (!file.IsOpen()) return kConvOpenFailed;
    const std::int64_t size = file.Size();
    if (size < 0) return kConvOpenFailed;
    if (size == 0) return kConvEmptyFile;

    const std::int32_t read = ReadWfmHeader(file, m_header, m_channels);
    if (read == 0) return kConvBadHeader;
    if (read < 0) return kConvNotWaveform;
    const auto bytes = static_cast<std::uint64_t>(size);
    const std::uint64_t consumed =
        kWfmHeaderSize + static_cast<std::uint64_t>(kWfmChannelSize) * m_channels.size();
    if (consumed >= bytes) return kConvNoData;
    if (std::any_of(m_channels.begin(), m_channels.end(),
                    [bytes](const WfmChannel& c) { return RunsPastEnd(c, bytes); }))
        return kConvReadShort;

    for (const WfmChannel& c : m_channels) m_rows = std::max(m_rows, c.dataLength);
    platform::MappedFile map = platform::MappedFile::Map(file, bytes);
    if (!map.IsMapped()) return kConvInternalError;
    m_map = std::make_shared<const platform::MappedFile>(std::move(map));
    m_file = std::make_shared<platform::File>(std::move(file));
    return kConvOk;
}

std::optional<std::span<const std::uint8_t>> Capture::Codes(std::size_t j) const {
    const WfmChannel& c = m_channels.at(j);
    // An empty channel may name any offset: it points nowhere.
    if (c.dataLength == 0 || !m_map) return std::span<const std::uint8_t>{};
    const std::int64_t size = m_file->Size();
    if (size < 0 || RunsPastEnd(c, static_cast<std::uint64_t>(size))) return std::nullopt;
    return std::span<const std::uint8_t>{m_map->data() + c.dataOffset, c.dataLength};
}

std::string Capture::Description() const {
    return DescribeCapture(m_header, m_channels, -1);
}
