// CSV: the 21-line settings block, then one row per sample index with the row
// number and one volt text per channel, every line ended by "\r\n". The bytes
// are the conversion's reference form and never change. Asked for a time
// column, each row has its sample time in seconds after its number. Without
// the settings block (a plain table) only the block's last line, the heading
// of the rows, comes before them. Rows chosen from the capture keep their own
// numbers and times; the settings block stays the capture's.
#include <algorithm>
#include <memory>
#include <string>

#include "conv/csv/csv_header.h"
#include "conv/csv/row_writer.h"
#include "conv/csv/value_table.h"
#include "conv/formats/registry.h"
#include "conv/formats/table_sharing.h"

namespace {

// The metadata block, made and handed on in one piece, before any row: its
// 21 lines, or for a plain table only the last, the heading of the rows.
void WriteCsvHeader(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                    const RowShape& shape, Pieces& out) {
    const std::string block = CsvHead(header, channels, shape.time, shape.settingsBlock);
    out.Put(block.data(), block.size());
}

class CsvModule final : public FormatModule {
  public:
    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape, Pieces& out) override {
        const TableSharing sharing = ShareTables(channels);
        m_rows = std::make_unique<RowWriter>(
            sharing.source.size(),
            [&](std::size_t t, ValueTable& table) {
                BuildValueTable(channels[sharing.source[t]], table);
            },
            sharing.tableOfChannel);
        if (shape.time) m_rows->SetTimeColumn(header.samplingFrequency);
        WriteCsvHeader(header, channels, shape, out);
        return kConvOk;
    }

    // Each piece may be composed on a lane of its own while the one before
    // is written; the row numbers of each piece are known up front.
    void Rows(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers,
              Pieces& out) override {
        const RowWriter* writer = m_rows.get();
        const std::size_t step = std::max<std::size_t>(1, kRowPieceBytes / writer->RowBound());
        for (std::size_t first = 0; first < rows; first += step) {
            const std::size_t n = std::min(step, rows - first);
            if (numbers.list) {
                const std::uint32_t* listed = numbers.list->data() + first;
                out.Compose(writer->BytesFor(n), [writer, &codes, listed, first, n](char* bytes) {
                    return writer->ComposeNumbered(bytes, codes, listed, first, n);
                });
                continue;
            }
            // Wraps as the row number does.
            const auto start = static_cast<std::uint32_t>(numbers.first + first);
            out.Compose(writer->BytesFor(n), [writer, &codes, start, first, n](char* bytes) {
                std::uint32_t index = start;
                return writer->ComposeInto(bytes, codes, &index, first, n);
            });
        }
    }

  private:
    std::unique_ptr<RowWriter> m_rows;
};

}  // namespace

extern const OutputFormat kCsvFormat = {
    .id = "csv",
    .extension = ".csv",
    .description = "CSV text: the settings block, then one row of volts per sample",
    .timeColumn = true,
    .samples = true,
    .limit = nullptr,
    .make = []() -> std::unique_ptr<FormatModule> { return std::make_unique<CsvModule>(); },
};
