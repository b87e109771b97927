#include "python/capture.h"

#include <algorithm>

#include "conv/formats/description.h"
#include "conv/wfm/open_waveform.h"
#include "platform/path_text.h"

ConvStatus Capture::Open(const CString& path) {
    OpenedWaveform opened = OpenWaveform(platform::ToUtf8(path));
    m_openError = opened.openError;
    if (opened.status != kConvOk) return opened.status;
    m_header = opened.header;
    m_channels = std::move(opened.channels);
    m_rows = opened.rows;
    const auto bytes = static_cast<std::uint64_t>(opened.size);
    if (std::any_of(m_channels.begin(), m_channels.end(),
                    [bytes](const WfmChannel& c) { return RunsPastEnd(c, bytes); }))
        return kConvReadShort;

    platform::MappedFile map = platform::MappedFile::Map(opened.file, bytes);
    if (!map.IsMapped()) return kConvInternalError;
    m_map = std::make_shared<const platform::MappedFile>(std::move(map));
    m_file = std::make_shared<platform::File>(std::move(opened.file));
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
    return DescribeCapture(m_header, m_channels, m_rows, -1);
}
