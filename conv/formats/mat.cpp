// MATLAB MAT-file, level 5 (what MATLAB, GNU Octave and SciPy's loadmat read),
// little-endian and uncompressed, with these variables in this order:
//   settings  struct: the capture's description (description.h), its
//             channels a struct array; a number is a double, a text a char
//             row (UTF-8), a missing value (JSON null) an empty double
//   channels  1 x channels cell of the channel names
//   volts     single, rows x channels, NaN where a channel has ended
//   time      double, rows x 1, the sample time in seconds (with a time column)
//   num       double, rows x 1, the capture's row numbers (when rows were
//             chosen: a window, every Nth row or peaks)
// MATLAB stores a matrix column by column, while the job hands rows of every
// channel at once: the first channel's column goes out as its rows come; the
// other channels' columns follow after the last row, each from its samples
// read again from the waveform file when its turn comes (in the page cache
// by then), so memory stays the same however long the capture; then time
// and num. Where the file cannot be read again, or the rows are each
// bucket's extremes (which differ from channel to channel), the other
// channels' sample codes (one byte a sample) are kept until the end instead.
// Each variable's size is known before the first sample, so nothing is
// rewritten.
// Level 5 keeps a variable under 2 GiB; a larger one is kConvFormatLimit.
#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "conv/bit_copy.h"
#include "conv/formats/description.h"
#include "conv/formats/registry.h"
#include "conv/formats/table_sharing.h"
#include "conv/wfm/float_volts.h"

namespace {

using Json = nlohmann::ordered_json;

// Data types of the elements and classes of the arrays used here.
constexpr std::uint32_t kInt8 = 1;
constexpr std::uint32_t kInt32 = 5;
constexpr std::uint32_t kUint32 = 6;
constexpr std::uint32_t kSingle = 7;
constexpr std::uint32_t kDouble = 9;
constexpr std::uint32_t kMatrix = 14;
constexpr std::uint32_t kUtf8 = 16;
constexpr std::uint32_t kCellClass = 1;
constexpr std::uint32_t kStructClass = 2;
constexpr std::uint32_t kCharClass = 4;
constexpr std::uint32_t kDoubleClass = 6;
constexpr std::uint32_t kSingleClass = 7;

// The largest variable (its whole element) that level 5 holds.
constexpr std::uint64_t kMaxVariableBytes = 0x7FFFFFFF;
constexpr std::size_t kHeaderText = 116;
constexpr std::size_t kFieldNameBytes = 32;
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

constexpr std::uint64_t Padded(std::uint64_t n) {
    return (n + 7) / 8 * 8;
}

void Le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A data element: its tag, its bytes and the padding to 8 bytes. Up to 4
// bytes fit in the tag itself (the small form).
void Element(std::string& out, std::uint32_t type, std::string_view bytes) {
    if (bytes.size() <= 4) {
        Le(out, type | (static_cast<std::uint32_t>(bytes.size()) << 16), 4);
        out += bytes;
        out.append(4 - bytes.size(), '\0');
        return;
    }
    Le(out, type, 4);
    Le(out, bytes.size(), 4);
    out += bytes;
    out.append(static_cast<std::size_t>(Padded(bytes.size()) - bytes.size()), '\0');
}

// The start of an array: flags (its class), dimensions and name.
std::string ArrayStart(std::uint32_t arrayClass, std::uint64_t rows, std::uint64_t columns,
                       std::string_view name) {
    std::string s;
    std::string flags;
    Le(flags, arrayClass, 4);
    Le(flags, 0, 4);
    Element(s, kUint32, flags);
    std::string dims;
    Le(dims, rows, 4);
    Le(dims, columns, 4);
    Element(s, kInt32, dims);
    Element(s, kInt8, name);
    return s;
}

// The whole array element around `contents` (what follows its start).
std::string Matrix(std::string_view start, std::string_view contents) {
    std::string s;
    Le(s, kMatrix, 4);
    Le(s, start.size() + contents.size(), 4);
    s += start;
    s += contents;
    return s;
}

std::string DoubleBytes(double value) {
    std::string s;
    Le(s, BitCopy<std::uint64_t>(value), 8);
    return s;
}

// A char row of UTF-8 text (valid: the description makes it so), stored as
// UTF-8: SciPy reads other characters than ASCII right from UTF-8 alone, and
// MATLAB and Octave read it too. Its length is in characters.
std::string CharArray(std::string_view text, std::string_view name = {}) {
    const auto characters = static_cast<std::uint64_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    std::string contents;
    Element(contents, kUtf8, text);
    return Matrix(ArrayStart(kCharClass, characters ? 1 : 0, characters, name), contents);
}

std::string Value(const Json& value, std::string_view name = {});

// A struct array of `count` elements (1 x count) with the fields of `first`;
// `element(i)` is element i as a JSON object.
template <class ElementOf>
std::string StructArray(const Json& first, std::size_t count, ElementOf element,
                        std::string_view name) {
    std::string contents;
    std::string length;
    Le(length, kFieldNameBytes, 4);
    Element(contents, kInt32, length);
    std::string names;
    for (const auto& [key, v] : first.items()) {
        std::string field = key.substr(0, kFieldNameBytes - 1);
        field.resize(kFieldNameBytes, '\0');
        names += field;
    }
    Element(contents, kInt8, names);
    for (std::size_t i = 0; i < count; ++i)
        for (const auto& [key, v] : element(i).items()) contents += Value(v);
    return Matrix(ArrayStart(kStructClass, 1, count, name), contents);
}

// A JSON value as a MATLAB array: see the file's opening comment.
std::string Value(const Json& value, std::string_view name) {
    if (value.is_object())
        return StructArray(
            value, 1, [&](std::size_t) -> const Json& { return value; }, name);
    if (value.is_array()) {
        const bool records =
            !value.empty() && std::all_of(value.begin(), value.end(), [&](const Json& e) {
                return e.is_object() && e.size() == value[0].size();
            });
        if (records)
            return StructArray(
                value[0], value.size(), [&](std::size_t i) -> const Json& { return value[i]; },
                name);
        std::string contents;
        for (const Json& e : value) contents += Value(e);
        return Matrix(ArrayStart(kCellClass, value.empty() ? 0 : 1, value.size(), name), contents);
    }
    if (value.is_string()) return CharArray(value.get<std::string>(), name);
    std::string contents;
    if (value.is_number() || value.is_boolean()) {
        Element(contents, kDouble, DoubleBytes(value.get<double>()));
        return Matrix(ArrayStart(kDoubleClass, 1, 1, name), contents);
    }
    Element(contents, kDouble, {});
    return Matrix(ArrayStart(kDoubleClass, 0, 0, name), contents);
}

std::string FileHeader() {
    std::string h = "MATLAB 5.0 MAT-file, written by Korvane";
    h.resize(kHeaderText, ' ');
    h.append(8, '\0');  // no subsystem data
    Le(h, 0x0100, 2);   // version
    h += "IM";          // 'MI' as a little-endian 16-bit number
    return h;
}

// The tag, start and data tag of a numeric matrix whose data follows in pieces.
std::string NumericStart(std::uint32_t arrayClass, std::uint32_t type, std::size_t valueBytes,
                         std::uint64_t rows, std::uint64_t columns, std::string_view name) {
    const std::string start = ArrayStart(arrayClass, rows, columns, name);
    const std::uint64_t data = rows * columns * valueBytes;
    std::string s;
    Le(s, kMatrix, 4);
    Le(s, start.size() + 8 + Padded(data), 4);
    s += start;
    Le(s, type, 4);
    Le(s, data, 4);
    return s;
}

// The bytes of a numeric matrix's element: the limit is on these.
std::uint64_t NumericBytes(std::size_t valueBytes, std::uint64_t rows, std::uint64_t columns,
                           std::string_view name) {
    return 8 + ArrayStart(kDoubleClass, rows, columns, name).size() + 8 +
           Padded(rows * columns * valueBytes);
}

// A float's bits as the file stores them (little-endian) when read back as a
// host integer.
std::uint32_t FileOrder(float value) {
    const auto bits = BitCopy<std::uint32_t>(value);
    if constexpr (std::endian::native == std::endian::little) return bits;
    return ((bits & 0xFF) << 24) | ((bits & 0xFF00) << 8) | ((bits >> 8) & 0xFF00) | (bits >> 24);
}

class MatModule final : public FormatModule {
  public:
    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape, Pieces& out) override {
        m_rows = shape.rows;
        m_frequency = shape.time ? header.samplingFrequency : 0;
        m_numbered = shape.plan.chosen;
        // Only the variables this file holds count: time and num are
        // written only with a time column and chosen rows.
        const std::uint64_t columns = channels.size();
        if (NumericBytes(4, m_rows, columns, "volts") > kMaxVariableBytes ||
            (m_frequency > 0 && NumericBytes(8, m_rows, 1, "time") > kMaxVariableBytes) ||
            (m_numbered && NumericBytes(8, m_rows, 1, "num") > kMaxVariableBytes))
            return kConvFormatLimit;

        const TableSharing sharing = ShareTables(channels);
        m_tables.resize(sharing.source.size());
        for (std::size_t t = 0; t < m_tables.size(); ++t) {
            const FloatVolts<float> volts = FloatVoltsOf<float>(channels[sharing.source[t]]);
            for (std::size_t k = 0; k < volts.size(); ++k) m_tables[t][k] = FileOrder(volts[k]);
        }
        for (std::uint32_t t : sharing.tableOfChannel) m_columns.push_back(&m_tables[t]);
        // Every row picked (or the window's every row) is the same row of
        // each channel: its samples can be read again by row number.
        m_reread = m_read && shape.plan.buckets == 0;
        m_first = shape.WindowFirst();
        m_every = shape.plan.chosen ? shape.plan.every : 1;
        for (const WfmChannel& c : channels) m_sources.push_back({c.dataOffset, c.dataLength});
        if (!m_reread) {
            m_held.resize(channels.empty() ? 0 : channels.size() - 1);
            for (std::size_t j = 0; j < m_held.size(); ++j)
                m_held[j].reserve(static_cast<std::size_t>(
                    std::min<std::uint64_t>(channels[j + 1].dataLength, m_rows)));
        }

        std::string h = FileHeader();
        if (m_numbered) m_numbers.reserve(static_cast<std::size_t>(m_rows));
        h += Value(
            Json::parse(shape.plan.chosen ? DescribeCapture(header, channels, shape.plan, -1)
                                          : DescribeCapture(header, channels, shape.rows, -1)),
            "settings");
        Json names = Json::array();
        for (const WfmChannel& c : channels) names.push_back(ChannelName(c));
        h += Value(names, "channels");
        h += NumericStart(kSingleClass, kSingle, 4, m_rows, columns, "volts");
        out.Put(h.data(), h.size());
        return kConvOk;
    }

    void Rows(const SampleCodes& codes, std::size_t rows, const RowNumbers& numbers,
              Pieces& out) override {
        if (m_numbered)
            for (std::size_t r = 0; r < rows; ++r) m_numbers.push_back(numbers.At(r));
        if (!m_columns.empty())
            WriteColumn(*m_columns[0], codes[0].data(), codes[0].size(), rows, out);
        for (std::size_t j = 0; j < m_held.size(); ++j) {
            const std::vector<std::uint8_t>& c = codes[j + 1];
            m_held[j].insert(m_held[j].end(), c.begin(), c.begin() + std::min(c.size(), rows));
        }
        m_handed += rows;
    }

    void ReadSource(SourceRead read) override { m_read = std::move(read); }

    ConvStatus End(ConvStatus status, Pieces& out) override {
        // After a failure or a stop the output is a prefix, and stays one.
        if (status != kConvOk || m_handed != m_rows) return kConvOk;
        // Fewer than 2^29 rows: Begin refused larger variables.
        for (std::size_t j = 1; j < m_columns.size(); ++j) {
            if (!m_reread) {
                WriteColumn(*m_columns[j], m_held[j - 1].data(), m_held[j - 1].size(),
                            static_cast<std::size_t>(m_rows), out);
            } else if (!ReadColumn(j, out)) {
                return kConvReadShort;
            }
        }
        PadTo8(m_rows * m_columns.size() * 4, out);
        if (m_frequency > 0) WriteRowColumn("time", m_frequency, out);
        if (m_numbered) WriteRowColumn("num", 1, out);
        return kConvOk;
    }

  private:
    using Codes = std::vector<std::uint8_t>;
    using Table = std::array<std::uint32_t, 256>;
    // Where a channel's samples are in the waveform file.
    struct Source {
        std::uint64_t offset;
        std::uint64_t length;
    };

    // Channel j's column from its samples read again, a piece at a time:
    // output row r is capture row m_first + r * m_every. False when the
    // file gives fewer than it did.
    bool ReadColumn(std::size_t j, Pieces& out) {
        const Source& source = m_sources[j];
        const auto rows = static_cast<std::size_t>(m_rows);
        // The rows before the channel's end (rows are in the window, which
        // ends at or past it).
        const std::size_t have = source.length <= m_first
                                     ? 0
                                     : static_cast<std::size_t>(std::min<std::uint64_t>(
                                           rows, (source.length - m_first - 1) / m_every + 1));
        const Table* table = m_columns[j];
        const std::size_t step = kPieceBytes / 4;
        for (std::size_t at = 0; at < rows; at += step) {
            const std::size_t n = std::min(step, rows - at);
            const std::size_t known = have > at ? std::min(n, have - at) : 0;
            // Two pieces in flight at most (one on each of the sink's
            // lanes), each with its own codes: one is composed while the
            // next is read.
            if ((at / step) % 2 == 0) out.Settle();
            auto codes = std::make_shared<Codes>(known);
            if (!ReadCodes(source, at, known, codes->data())) return false;
            out.Compose(n * 4, [table, codes, known, n](char* bytes) {
                // The sink's buffers come from new[]: aligned for any scalar.
                FillColumn(table->data(), codes->data(), known, n, FileOrder(kNaN),
                           reinterpret_cast<std::uint32_t*>(bytes), 1);
                return n * 4;
            });
        }
        return true;
    }

    // The codes of output rows at .. at + n - 1 of `source`, all before its end.
    bool ReadCodes(const Source& source, std::size_t at, std::size_t n, std::uint8_t* codes) {
        const std::uint64_t row = m_first + static_cast<std::uint64_t>(at) * m_every;
        if (m_every == 1) return n == 0 || m_read(source.offset + row, codes, n) == n;
        // Every Nth sample: as many rows at once as lie in a span of
        // kPieceBytes, so that a large N reads only the samples it keeps.
        const std::uint64_t group = m_every >= kPieceBytes ? 1 : (kPieceBytes - 1) / m_every + 1;
        for (std::size_t done = 0; done < n;) {
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(group, n - done));
            const std::uint64_t first = row + static_cast<std::uint64_t>(done) * m_every;
            const auto span = static_cast<std::size_t>((count - 1) * m_every + 1);
            m_span.resize(span);
            if (m_read(source.offset + first, m_span.data(), span) != span) return false;
            for (std::size_t k = 0; k < count; ++k)
                codes[done + k] = m_span[static_cast<std::size_t>(k * m_every)];
            done += count;
        }
        return true;
    }

    // `rows` values of one channel's column: the volts of its `have` codes,
    // then NaN.
    void WriteColumn(const Table& table, const std::uint8_t* codes, std::size_t have,
                     std::size_t rows, Pieces& out) const {
        const std::size_t step = kPieceBytes / 4;
        for (std::size_t at = 0; at < rows; at += step) {
            const std::size_t n = std::min(step, rows - at);
            const std::size_t known = have > at ? std::min(n, have - at) : 0;
            const std::uint8_t* src = codes + std::min(at, have);
            out.Compose(n * 4, [&table, src, known, n](char* bytes) {
                // The sink's buffers come from new[]: aligned for any scalar.
                FillColumn(table.data(), src, known, n, FileOrder(kNaN),
                           reinterpret_cast<std::uint32_t*>(bytes), 1);
                return n * 4;
            });
        }
    }

    // A double rows x 1 variable of each row's number divided by `divisor`:
    // the sample time (the frequency), or the row number itself (1).
    void WriteRowColumn(std::string_view name, double divisor, Pieces& out) const {
        const std::string h = NumericStart(kDoubleClass, kDouble, 8, m_rows, 1, name);
        if (!out.Put(h.data(), h.size())) return;
        const std::size_t step = kPieceBytes / 8;
        for (std::uint64_t at = 0; at < m_rows; at += step) {
            const std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(step, m_rows - at));
            out.Compose(n * 8, [this, at, n, divisor](char* bytes) {
                for (std::size_t r = 0; r < n; ++r) {
                    // From the row number each time, never by adding a step.
                    const double v = static_cast<double>(RowNumber(at + r)) / divisor;
                    const auto bits = BitCopy<std::uint64_t>(v);
                    for (int i = 0; i < 8; ++i)
                        bytes[8 * r + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
                }
                return n * 8;
            });
        }
    }

    // The capture's row number of output row `r`: kept as the rows came when
    // rows were chosen (which adds the num variable), otherwise `r` itself.
    std::uint64_t RowNumber(std::uint64_t r) const {
        return m_numbered ? m_numbers[static_cast<std::size_t>(r)] : r;
    }

    static void PadTo8(std::uint64_t bytes, Pieces& out) {
        static constexpr char kZeros[8] = {};
        out.Put(kZeros, static_cast<std::size_t>(Padded(bytes) - bytes));
    }

    static constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    std::vector<Table> m_tables;          // one per distinct scale and offset
    std::vector<const Table*> m_columns;  // per channel
    // The codes of every channel but the first, kept until the end when
    // they are not read again.
    std::vector<Codes> m_held;
    SourceRead m_read;              // the waveform file, when it can be read again
    bool m_reread = false;          // the columns are read again, not kept
    std::vector<Source> m_sources;  // per channel
    std::uint64_t m_first = 0;      // the capture's row of output row 0
    std::uint64_t m_every = 1;      // capture rows per output row
    Codes m_span;                   // a span read for every Nth sample
    std::uint64_t m_rows = 0;       // rows of the output
    std::uint64_t m_handed = 0;     // rows handed over so far
    double m_frequency = 0;         // above 0: a time variable
    bool m_numbered = false;
    std::vector<std::uint64_t> m_numbers;
};

}  // namespace

extern const OutputFormat kMatFormat = {
    .id = "mat",
    .extension = ".mat",
    .description =
        "MATLAB MAT-file (level 5): volts (single, samples x channels, NaN past a "
        "channel's end), channels, settings, and time with --time",
    .timeColumn = true,
    .samples = true,
    .limit =
        "holds at most 2 GiB in a variable, the level-5 limit, so write fewer rows with "
        "--rows or --from/--to, or use -F npy",
    .make = []() -> std::unique_ptr<FormatModule> { return std::make_unique<MatModule>(); },
};
