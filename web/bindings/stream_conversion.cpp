#include "web/bindings/stream_conversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "conv/formats/registry.h"
#include "conv/job/conversion.h"
#include "conv/job/outcome.h"
#include "conv/plan/paths.h"
#include "conv/plan/plan.h"
#include "platform/file.h"

namespace {

class ProgressRelay final : public JobObserver {
  public:
    ProgressRelay(void (*progress)(), JobResult& result) : m_progress(progress), m_result(result) {}
    void Progress() override {
        if (m_progress) m_progress();
    }
    void Ended(JobResult result) override { m_result = std::move(result); }

  private:
    void (*m_progress)();
    JobResult& m_result;
};

// The file's folder and name: the job runs in its folder, so that the
// sentences name the file as wfm2csv run beside it names it.
std::pair<std::string, std::string> FolderAndName(const std::string& source) {
    const std::size_t slash = source.rfind('/');
    if (slash == std::string::npos) return {".", source};
    return {slash == 0 ? "/" : source.substr(0, slash), source.substr(slash + 1)};
}

// Runs in `folder`, and goes back where it was when it ends.
class InFolder {
  public:
    explicit InFolder(const std::string& folder) {
        char here[4096];
        if (::getcwd(here, sizeof here)) m_before = here;
        m_entered = ::chdir(folder.c_str()) == 0;
    }
    ~InFolder() {
        if (m_entered && !m_before.empty()) (void)::chdir(m_before.c_str());
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;
    bool Entered() const { return m_entered; }

  private:
    std::string m_before;
    bool m_entered = false;
};

}  // namespace

StreamOutcome ConvertToStream(const std::string& source, const std::string& outputPath,
                              const StreamChoices& choices, void (*progress)()) {
    const auto [folder, name] = FolderAndName(source);
    const InFolder here(folder);
    const std::string input = here.Entered() ? name : source;

    // The boxes as wfm2csv's options: one request, resolved by the plan
    // every front end runs, so the page refuses what wfm2csv refuses, in
    // its words.
    plan::Request request;
    const std::string rowError = StreamRequest(choices, input, request);
    StreamOutcome outcome;
    const OutputFormat* named = plan::FormatOf(request);
    const OutputFormat& format = named ? *named : DefaultOutputFormat();
    // The download's name: the output wfm2csv writes beside the input.
    outcome.outputName = plan::OutputPathIn("", name, format.extension);
    const auto refuse = [&outcome](std::string sentence) {
        outcome.sentence = std::move(sentence);
        outcome.usage = true;
        return std::move(outcome);
    };
    // wfm2csv's order: the values of the row options, what the options ask, then the file.
    if (!rowError.empty()) return refuse(rowError);
    if (std::string usage = plan::CheckRequest(request); !usage.empty()) return refuse(usage);
    plan::Plan planned = plan::ResolvePlan(std::move(request));
    if (!planned.usage.empty()) return refuse(std::move(planned.usage));
    plan::Conversion& c = planned.conversions.front();

    WaveformConversion job(c.input, outcome.outputName, *c.format);
    job.SetSource(std::move(c.capture));
    job.SetChoices(std::move(c.choices));
    job.SetWriting(Writing::kInline);
    job.SetOutputStream(platform::File::FromNative(::open(outputPath.c_str(), O_WRONLY)));

    ProgressRelay relay(progress, outcome.result);
    const std::atomic<std::int32_t> running{1};
    job.Run(relay, running);
    if (outcome.result.end != JobEnd::kConverted) {
        OutputNaming naming;
        naming.path = outcome.outputName;
        naming.format = c.format;
        outcome.sentence = OutcomeSentence(outcome.result, naming);
    }
    return outcome;
}
