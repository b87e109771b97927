#include "cli/progress_view.h"

#include <algorithm>

#include "platform/console.h"

namespace cli {

namespace {

constexpr unsigned kStepsPerFile = 100;
constexpr auto kRedrawInterval = std::chrono::milliseconds(80);

// Length in bytes of the UTF-8 sequence that starts with `lead`.
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// The longest prefix of `text` that fits `columns`.
std::string_view FitTo(std::string_view text, int columns) {
    std::size_t i = 0;
    int used = 0;
    while (i < text.size()) {
        const std::size_t n =
            std::min(SequenceLength(static_cast<unsigned char>(text[i])), text.size() - i);
        const int w = DisplayWidth(text.substr(i, n));
        if (used + w > columns) break;
        used += w;
        i += n;
    }
    return text.substr(0, i);
}

std::string Percent(unsigned p) {
    const std::string digits = std::to_string(p);
    std::string s(3 - std::min<std::size_t>(3, digits.size()), ' ');
    s += digits;
    s += '%';
    return s;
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

ProgressView::ProgressView(bool bar, std::size_t files) : m_bar(bar), m_files(files) {}

ProgressView::~ProgressView() {
    End();
}

void ProgressView::Started(std::size_t file, std::string name) {
    m_running.push_back({file, std::move(name), 0});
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
    ++m_finished;
    Draw(true);
}

void ProgressView::Line(std::string_view text) {
    Clear();
    std::string line(text);
    line += '\n';
    platform::Write(platform::Stream::Err, line);
    Draw(true);
}

void ProgressView::End() {
    Clear();
    m_bar = false;
}

std::string ProgressView::Render(int width) const {
    unsigned long long steps = static_cast<unsigned long long>(m_finished) * kStepsPerFile;
    for (const auto& r : m_running) steps += r.steps;
    const unsigned long long total = std::max<unsigned long long>(1, m_files * kStepsPerFile);
    const auto percent = static_cast<unsigned>(std::min(steps * 100 / total, 100ULL));

    const int barCells = std::clamp(width / 4, 10, 30);
    const int filled = static_cast<int>(percent) * barCells / 100;
    std::string text = "[";
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(barCells - filled), '-');
    text += "] ";
    text += Percent(percent);
    text += "  ";
    text += std::to_string(m_finished);
    text += '/';
    text += std::to_string(m_files);
    for (const auto& r : m_running) {
        text += "  ";
        text += r.name;
        text += ' ';
        text += Percent(r.steps);
    }
    // One column stays free so that the cursor never wraps to the next line.
    return std::string(FitTo(text, std::max(1, width - 1)));
}

void ProgressView::Draw(bool force) {
    if (!m_bar) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - m_lastDraw < kRedrawInterval) return;
    m_lastDraw = now;
    const std::string text = Render(platform::TerminalWidth(platform::Stream::Err));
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
