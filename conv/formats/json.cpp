// JSON: the capture's description (see description.h) and no samples, ended
// by a line end; with a choice of rows, the choice too.
#include <memory>
#include <string>

#include "conv/formats/description.h"
#include "conv/formats/registry.h"

namespace {

class JsonModule final : public FormatModule {
  public:
    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape, Pieces& out) override {
        const std::string text =
            (shape.plan.chosen ? DescribeCapture(header, channels, shape.plan, 2)
                               : DescribeCapture(header, channels, shape.rows, 2)) +
            "\n";
        out.Put(text.data(), text.size());
        return kConvOk;
    }
    // Never called: the entry says the format holds no samples.
    void Rows(const SampleCodes&, std::size_t, const RowNumbers&, Pieces&) override {}
};

}  // namespace

extern const OutputFormat kJsonFormat = {
    .id = "json",
    .extension = ".json",
    .description = "JSON description of the capture: settings and channels, no samples",
    .timeColumn = false,
    .samples = false,
    .limit = nullptr,
    .make = []() -> std::unique_ptr<FormatModule> { return std::make_unique<JsonModule>(); },
};
