#include "cli/progress_view.h"
#include "cli/visible_text.h"

#include <algorithm>
#include <cmath>

#include "cli/human_units.h"
#include "platform/console.h"

namespace cli {

namespace {

constexpr unsigned kStepsPerFile = 100;
constexpr auto kRedrawInterval = std::chrono::milliseconds(80);
// Below this a file name is not worth showing; the entry is left out.
constexpr int kShortestName = 8;
// Throughput and time left are guesses until the batch has run this long.
constexpr double kSettleSeconds = 1.0;

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The text split into its characters (UTF-8 sequences).
std::vector<std::string_view> Characters(std::string_view text) {
    std::vector<std::string_view> chars;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n =
            std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        chars.push_back(text.substr(i, n));
        i += n;
    }
    return chars;
}

// The longest prefix of `text` that fits `columns`.
std::string_view FitTo(std::string_view text, int columns) {
    std::size_t bytes = 0;
    int used = 0;
    for (std::string_view c : Characters(text)) {
        const int w = DisplayWidth(c);
        if (used + w > columns) break;
        used += w;
        bytes += c.size();
    }
    return text.substr(0, bytes);
}

std::string Percent(unsigned p) {
    const std::string digits = std::to_string(p);
    std::string s(3 - std::min<std::size_t>(3, digits.size()), ' ');
    s += digits;
    s += '%';
    return s;
}

double SecondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int DisplayWidth(std::string_view utf8) {
    int width = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = std::min(SequenceLength(lead), utf8.size() - i);
        // Sequences of three bytes and more start at U+0800; from U+1100 on
        // (lead 0xE1 and up) they are mostly wide CJK and Hangul characters.
        width += (n >= 3 && lead >= 0xE1) ? 2 : 1;
        i += n;
    }
    return width;
}

std::string ShortenMiddle(std::string_view name, int columns) {
    if (DisplayWidth(name) <= columns) return std::string(name);
    static constexpr std::string_view kCut = "...";
    const int room = std::max(0, columns - static_cast<int>(kCut.size()));
    const std::vector<std::string_view> chars = Characters(name);
    // The end keeps the extension and the run number, so it gets the extra column.
    int tailRoom = (room + 1) / 2;
    std::size_t tailStart = chars.size();
    while (tailStart > 0 && DisplayWidth(chars[tailStart - 1]) <= tailRoom) {
        tailRoom -= DisplayWidth(chars[--tailStart]);
    }
    int headRoom = room - ((room + 1) / 2 - tailRoom);
    std::string out;
    for (std::size_t i = 0; i < tailStart && DisplayWidth(chars[i]) <= headRoom; ++i) {
        headRoom -= DisplayWidth(chars[i]);
        out += chars[i];
    }
    out += kCut;
    for (std::size_t i = tailStart; i < chars.size(); ++i) out += chars[i];
    return out;
}

ProgressView::ProgressView(bool bar, std::size_t files, Chatter chatter)
    : m_bar(bar),
      m_chatter(chatter),
      m_files(files),
      m_inputBytes(files, 0),
      m_done(files, false),
      m_started(files, false),
      m_startedAt(files),
      m_begin(std::chrono::steady_clock::now()) {}

ProgressView::~ProgressView() {
    End();
}

void ProgressView::Counting(std::size_t found) {
    m_counting = true;
    m_found = found;
    Draw(false);
}

void ProgressView::SetFiles(std::size_t files) {
    m_counting = false;
    m_files = files;
    m_inputBytes.assign(files, 0);
    m_done.assign(files, false);
    m_started.assign(files, false);
    m_startedAt.assign(files, {});
    m_sizedFiles = m_doneFiles = m_workedFiles = 0;
    m_totalBytes = m_doneBytes = m_workedBytes = 0;
}

void ProgressView::InputSize(std::size_t file, std::uint64_t bytes) {
    if (file >= m_files) return;
    if (m_inputBytes[file] == 0 && bytes > 0) ++m_sizedFiles;
    m_totalBytes += bytes - m_inputBytes[file];
    m_inputBytes[file] = bytes;
}

double ProgressView::Weight(std::size_t file, bool sized) const {
    return sized ? static_cast<double>(m_inputBytes[file]) : 1.0;
}

void ProgressView::Started(std::size_t file, std::string name) {
    if (file < m_files) {
        m_startedAt[file] = std::chrono::steady_clock::now();
        m_started[file] = true;
    }
    m_running.push_back({file, Visible(name), 0});
    Draw(false);
}

void ProgressView::Step(std::size_t file) {
    for (auto& r : m_running) {
        if (r.file == file && r.steps < kStepsPerFile) ++r.steps;
    }
    Draw(false);
}

void ProgressView::Finished(std::size_t file) {
    std::erase_if(m_running, [file](const Running& r) { return r.file == file; });
    if (file < m_files && !m_done[file]) {
        m_done[file] = true;
        ++m_doneFiles;
        m_doneBytes += m_inputBytes[file];
        if (m_started[file]) {
            m_workedBytes += m_inputBytes[file];
            ++m_workedFiles;
        }
    }
    ++m_finished;
    // Every file would be a redraw too many in a batch of thousands; the last one shows.
    Draw(m_finished == m_files);
}

void ProgressView::Converted(std::size_t file, std::string_view inOut, std::uint64_t outputBytes,
                             std::uint64_t rows) {
    ++m_converted;
    m_bytesWritten += outputBytes;
    if (m_chatter != Chatter::Full) return;
    const double seconds = file < m_files ? SecondsSince(m_startedAt[file]) : 0;
    Line(std::string(inOut) + " (" + Bytes(outputBytes) + ", " + std::to_string(rows) +
         (rows == 1 ? " row, " : " rows, ") + Seconds(seconds) + ")");
}

void ProgressView::Skipped(std::string_view text, bool sameFile) {
    ++m_skipped;
    if (!sameFile) ++m_skippedFiles;
    if (m_chatter == Chatter::Full) Line(text);
}

void ProgressView::Failed(unsigned status) {
    if (status != 0) ++m_failedByStatus[status];
}

void ProgressView::Line(std::string_view text) {
    Clear();
    std::string line = Visible(text);
    line += '\n';
    platform::Write(platform::Stream::Err, line);
    Draw(true);
}

void ProgressView::End() {
    Clear();
    m_bar = false;
}

void ProgressView::Summary(bool interrupted) {
    End();
    if (m_chatter == Chatter::Notes && m_skippedFiles > 0) {
        const bool one = m_skippedFiles == 1;
        Line("wfm2csv: skipped " + std::to_string(m_skippedFiles) +
             (one ? " file whose output exists (-v names it)"
                  : " files whose outputs exist (-v names them)"));
    }
    if (m_chatter != Chatter::Full || m_files < 2) return;
    const std::size_t failed = m_finished - m_converted - m_skipped;
    std::string text = std::to_string(m_converted) + " converted";
    if (failed > 0) {
        text += ", " + std::to_string(failed) + " failed";
        std::string byStatus;
        for (const auto& [status, count] : m_failedByStatus)
            byStatus += (byStatus.empty() ? "" : ", ") + std::string("status ") +
                        std::to_string(status) + ": " + std::to_string(count);
        if (!byStatus.empty()) text += " (" + byStatus + ")";
    }
    if (m_skipped > 0) text += ", " + std::to_string(m_skipped) + " skipped";
    if (interrupted) {
        text += ", " + std::to_string(m_running.size()) + " interrupted";
        text += ", " + std::to_string(m_files - m_finished - m_running.size()) + " not started";
    }
    text += " in " + Seconds(SecondsSince(m_begin)) + " (" + Bytes(m_bytesWritten) + " written)";
    Line(text);
}

std::string ProgressView::Render(int width, double elapsed) const {
    // Files weigh their size once sizes are known, else one each; the sums
    // are in 1/kStepsPerFile of a file's weight.
    if (m_counting) {
        const std::string text = "still counting: " + std::to_string(m_found) +
                                 (m_found == 1 ? " file" : " files") + " found  " + Clock(elapsed);
        return std::string(FitTo(text, std::max(1, width - 1)));
    }
    const bool sized = Sized();
    // `worked`: what conversions did, the measure of speed; files skipped or
    // refused before they started count as done but took no work.
    const double steps = kStepsPerFile;
    double total = steps * static_cast<double>(sized ? m_totalBytes : m_files);
    double done = steps * static_cast<double>(sized ? m_doneBytes : m_doneFiles);
    double worked = steps * static_cast<double>(sized ? m_workedBytes : m_workedFiles);
    for (const auto& r : m_running) {
        if (r.file >= m_files) continue;
        done += Weight(r.file, sized) * r.steps;
        worked += Weight(r.file, sized) * r.steps;
    }
    // Whole percent, never 100 before the last file is done; the small
    // allowance keeps 0.45 from showing as 44 through rounding.
    unsigned percent = total > 0 ? static_cast<unsigned>(done * 100 / total + 1e-9) : 0;
    percent = std::min(percent, m_finished < m_files ? 99u : 100u);

    const int barCells = std::clamp(width / 5, 10, 20);
    const int filled = static_cast<int>(percent) * barCells / 100;
    std::string head = "[";
    head.append(static_cast<std::size_t>(filled), '#');
    head.append(static_cast<std::size_t>(barCells - filled), '-');
    head += "] " + Percent(percent) + "  " + std::to_string(m_finished) + '/' +
            std::to_string(m_files) + "  " + Clock(elapsed);
    if (elapsed >= kSettleSeconds && worked > 0 && m_finished < m_files) {
        if (sized) {
            head +=
                "  " + Bytes(static_cast<std::uint64_t>(worked / kStepsPerFile / elapsed)) + "/s";
        }
        // Rounded up: "0:00 left" would read as finished.
        head += "  " + Clock(std::ceil(elapsed * (total - done) / worked)) + " left";
    }

    // Each running file with its percentage; names shortened in the middle,
    // and left out only when even a short name would not fit.
    const int columns = std::max(1, width - 1);  // the cursor never wraps
    const int room = columns - DisplayWidth(head);
    const int entryExtra = 7;  // two spaces, one space, "100%"
    std::size_t shown = m_running.size();
    while (shown > 0 && room / static_cast<int>(shown) - entryExtra < kShortestName) --shown;
    std::string text = head;
    for (std::size_t k = 0; k < shown; ++k) {
        const int nameColumns = room / static_cast<int>(shown) - entryExtra;
        text += "  " + ShortenMiddle(m_running[k].name, nameColumns) + ' ' +
                Percent(m_running[k].steps);
    }
    return std::string(FitTo(text, columns));
}

void ProgressView::Draw(bool force) {
    if (!m_bar) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    const std::string text =
        Render(platform::TerminalWidth(platform::Stream::Err), SecondsSince(m_begin));
    const int width = DisplayWidth(text);
    std::string out = "\r";
    out += text;
    if (m_drawnWidth > width) out.append(static_cast<std::size_t>(m_drawnWidth - width), ' ');
    platform::Write(platform::Stream::Err, out);
    m_drawnWidth = std::max(width, m_drawnWidth);
}

void ProgressView::Clear() {
    if (!m_bar || m_drawnWidth == 0) return;
    std::string out = "\r";
    out.append(static_cast<std::size_t>(m_drawnWidth), ' ');
    out += '\r';
    platform::Write(platform::Stream::Err, out);
    m_drawnWidth = 0;
}

}  // namespace cli
