// What the converter shows on standard error while it works: message lines
// (errors, and on a terminal each finished file), and on a terminal a one-line
// bar with the overall progress and each running file's, redrawn in place
// from the jobs' progress messages.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

class ProgressView {
  public:
    // `bar`: draw the bar (standard error is a terminal and not -q).
    ProgressView(bool bar, std::size_t files);
    ~ProgressView();
    ProgressView(const ProgressView&) = delete;
    ProgressView& operator=(const ProgressView&) = delete;

    bool ShowsBar() const { return m_bar; }

    void Started(std::size_t file, std::string name);
    // One of the job's 100 progress messages.
    void Step(std::size_t file);
    // The file is done, whatever the outcome.
    void Finished(std::size_t file);
    // A line above the bar (without its line end).
    void Line(std::string_view text);
    // Removes the bar.
    void End();

    // The bar's text for a terminal `width` columns wide.
    std::string Render(int width) const;

  private:
    struct Running {
        std::size_t file;
        std::string name;
        unsigned steps;
    };

    void Draw(bool force);
    void Clear();

    bool m_bar;
    std::size_t m_files;
    std::size_t m_finished = 0;
    std::vector<Running> m_running;
    int m_drawnWidth = 0;
    std::chrono::steady_clock::time_point m_lastDraw{};
};

// Columns a UTF-8 text takes (wide East Asian characters count two).
int DisplayWidth(std::string_view utf8);

}  // namespace cli
