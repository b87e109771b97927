// JSON: the capture's description (see description.h) and no samples, ended
// by a line end.
#include <memory>
#include <string>

#include "conv/formats/description.h"
#include "conv/formats/output_writer.h"

namespace {

class JsonWriter final : public FileOutputWriter {
  public:
    using FileOutputWriter::FileOutputWriter;

    ConvStatus Begin(const WfmHeader& header, const std::vector<WfmChannel>& channels,
                     const RowShape& shape) override {
        const std::string text = DescribeCapture(header, channels, shape.rows, 2) + "\n";
        return Put(text.data(), text.size()) ? kConvOk : kConvWriteFailed;
    }
    bool TakesSamples() const override { return false; }
    ConvStatus Rows(const SampleCodes&, std::size_t) override { return kConvOk; }
};

}  // namespace

std::unique_ptr<OutputWriter> MakeJsonWriter(platform::File& out, Writing writing) {
    return std::make_unique<JsonWriter>(out, writing);
}
