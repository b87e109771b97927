/*
 * Sizes a CSV without composing its rows: the waveform is opened and planned into rows, channels
 * and lengths, then a block measure reads the samples piece by piece and adds up the byte counts
 * its row writer reports. The head and the block sizes are kept apart, so that the total and each
 * block's start are plain sums. A measure keeps references to the caller's channels and lengths,
 * so both must outlive it.
 */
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
#include "conv/job/block_piece.h"
#include "conv/job/conversion.h"
#include "conv/job/row_picker.h"
#include "conv/wfm/open_waveform.h"

std::uint64_t CsvSize::Total() const {
    return std::accumulate(blocks.begin(), blocks.end(), head);
}

std::uint64_t CsvSize::Offset(std::uint32_t block) const {
    // Block 1 adds nothing to the head; with a head of 50 and blocks of 10 and 20 bytes, block 3
    // starts at 80. Block 0 is not allowed, since the unsigned subtraction would wrap.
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
    if (!choices.records.empty()) {
        std::vector<WfmChannel> chosen;
        // The chosen order becomes the column order, and a record named twice is measured twice.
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
    // A channel of 1000 samples in a window of 300 rows from row 900 has 100 left; one that ends
    // before the window has 0, tested first so the subtraction cannot go below zero.
    for (const WfmChannel& channel : channels)
        lengths.push_back(channel.dataLength > rows.first
                              ? std::min(channel.dataLength - rows.first, rows.WindowRows())
                              : 0);
    if (choices.time && !HasSampleTimes(header.samplingFrequency)) {
        size.status = kConvNoSampleTime;
        return size;
    }

    size.head = CsvHead(header, channels, choices.time, choices.settingsBlock).size();

    // Each block read in the conversion's pieces, its rows picked as the
    // conversion picks them.
    CsvBlockMeasure measure(header, channels, lengths, rows, choices.time, kReadPieceBytes);
    for (std::uint32_t block = 1; block <= BlockPlan::kBlocks; ++block) {
        size.status = measure.Block(block, src, size.blocks[block - 1]);
        if (size.status != kConvOk) return size;
    }
    return size;
}

CsvBlockMeasure::CsvBlockMeasure(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                                 const std::vector<std::uint32_t>& lengths, const RowPlan& rows,
                                 bool time, std::size_t pieceBytes)
    : m_channels(channels),
      m_lengths(lengths),
      m_rows(rows),
      m_plan(BlockPlan::For(rows.WindowRows())),
      m_piece(PieceRows(pieceBytes, channels.size())),
      m_buffers(channels.size()) {
    // The CSV module's writer.
    const TableSharing sharing = ShareTables(channels);
    // Channels that share a table use one copy, filled from the channel that `source` names for
    // it.
    m_writer = std::make_unique<RowWriter>(
        sharing.source.size(),
        [&](std::size_t t, ValueTable& table) {
            BuildValueTable(channels[sharing.source[t]], table);
        },
        sharing.tableOfChannel);
    if (time) m_writer->SetTimeColumn(header.samplingFrequency);
    if (rows.Picks()) m_picker = std::make_unique<RowPicker>(rows, channels.size());
}

// Defined here because the header only declares the writer and picker, and deleting them needs
// their full types.
CsvBlockMeasure::~CsvBlockMeasure() = default;

ConvStatus CsvBlockMeasure::Block(std::uint32_t block, platform::File& src, std::uint64_t& bytes) {
    const std::uint64_t into = static_cast<std::uint64_t>(m_rows.first) + m_plan.Offset(block);
    const std::size_t blockRows = m_plan.BytesIn(block, m_plan.longest);
    bytes = 0;
    // A block of 2500 rows in pieces of 1000 is read as 1000, 1000 and 500. A failed read leaves
    // `bytes` with only the pieces before it.
    for (std::size_t first = 0; first < blockRows; first += m_piece) {
        const ConvStatus read = ReadBlockPiece(src, m_channels, m_lengths, m_plan, block, into,
                                               first, m_piece, m_buffers);
        if (read != kConvOk) return read;
        const std::size_t count = std::min(m_piece, blockRows - first);
        const auto row = static_cast<std::uint32_t>(into + first);
        if (m_picker) {
            // Picked rows need not be consecutive, so their numbers are passed along; unpicked
            // rows are numbered on from `row`.
            m_picker->Take(m_buffers, row, count, m_picked, m_numbers);
            bytes += m_writer->BytesOfNumbered(m_picked, m_numbers.data(), 0, m_numbers.size());
        } else {
            bytes += m_writer->BytesOf(m_buffers, row, 0, count);
        }
    }
    return kConvOk;
}
