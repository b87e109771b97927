#include "conv/job/csv_size.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "conv/csv/csv_header.h"
#include "conv/csv/row_writer.h"
#include "conv/csv/time_text.h"
#include "conv/csv/value_table.h"
#include "conv/formats/table_sharing.h"
#include "conv/job/conversion.h"
#include "conv/job/row_picker.h"
#include "conv/wfm/open_waveform.h"

std::uint64_t CsvSize::Total() const {
    return std::accumulate(blocks.begin(), blocks.end(), head);
}

std::uint64_t CsvSize::Offset(std::uint32_t block) const {
    return std::accumulate(blocks.begin(), blocks.begin() + (block - 1), head);
}

CsvSize MeasureCsv(const std::string& path, const JobChoices& choices) {
    CsvSize size;
    OpenedWaveform opened = OpenWaveform(path);
    if (opened.status != kConvOk) {
        size.status = opened.status;
        return size;
    }
    platform::File src = std::move(opened.file);
    const WfmHeader& header = opened.header;
    std::vector<WfmChannel> channels = std::move(opened.channels);

    // The conversion's plan: its rows, blocks, channels and their lengths.
    RowPlan rows;
    size.status = PlanRows(choices.rows, opened.rows, header.samplingFrequency, rows);
    if (size.status != kConvOk) return size;
    const BlockPlan plan = BlockPlan::For(rows.WindowRows());
    if (!choices.records.empty()) {
        std::vector<WfmChannel> chosen;
        for (std::size_t r : choices.records) {
            if (r >= channels.size()) {
                size.status = kConvBadHeader;
                return size;
            }
            chosen.push_back(channels[r]);
        }
        channels = std::move(chosen);
    }
    std::vector<std::uint32_t> lengths;
    for (const WfmChannel& channel : channels)
        lengths.push_back(channel.dataLength > rows.first
                              ? std::min(channel.dataLength - rows.first, rows.WindowRows())
                              : 0);
    if (choices.time && !HasSampleTimes(header.samplingFrequency)) {
        size.status = kConvNoSampleTime;
        return size;
    }

    // The CSV module's writer and head.
    const TableSharing sharing = ShareTables(channels);
    RowWriter writer(
        sharing.source.size(),
        [&](std::size_t t, ValueTable& table) {
            BuildValueTable(channels[sharing.source[t]], table);
        },
        sharing.tableOfChannel);
    if (choices.time) writer.SetTimeColumn(header.samplingFrequency);
    size.head = CsvHead(header, channels, choices.time, choices.settingsBlock).size();

    // Each block read in the conversion's pieces, its rows picked as the
    // conversion picks them.
    SampleCodes buffers(channels.size()), picked;
    std::vector<std::uint32_t> numbers;
    std::unique_ptr<RowPicker> picker;
    if (rows.Picks()) picker = std::make_unique<RowPicker>(rows, channels.size());
    const std::size_t piece = std::max<std::size_t>(1, kReadPieceBytes / channels.size());
    for (std::uint32_t block = 1; block <= BlockPlan::kBlocks; ++block) {
        const std::uint64_t into = static_cast<std::uint64_t>(rows.first) + plan.Offset(block);
        const std::size_t blockRows = plan.BytesIn(block, plan.longest);
        std::uint64_t bytes = 0;
        for (std::size_t first = 0; first < blockRows; first += piece) {
            for (std::size_t j = 0; j < channels.size(); ++j) {
                const std::uint32_t n = plan.BytesIn(block, lengths[j]);
                std::vector<std::uint8_t>& buf = buffers[j];
                buf.clear();
                if (n <= first) continue;
                const std::size_t count = std::min<std::size_t>(piece, n - first);
                buf.resize(count);
                if (src.ReadAt(channels[j].dataOffset + into + first, buf.data(), count) != count) {
                    size.status = kConvReadShort;
                    return size;
                }
            }
            const std::size_t count = std::min(piece, blockRows - first);
            const auto row = static_cast<std::uint32_t>(into + first);
            if (picker) {
                picker->Take(buffers, row, count, picked, numbers);
                bytes += writer.BytesOfNumbered(picked, numbers.data(), 0, numbers.size());
            } else {
                bytes += writer.BytesOf(buffers, row, 0, count);
            }
        }
        size.blocks[block - 1] = bytes;
    }
    return size;
}
