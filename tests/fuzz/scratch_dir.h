// A private folder for one fuzzing process, with the one waveform file each
// input is written to. Removed when the process exits normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// The folder, created on first use (under $TMPDIR, or /tmp).
const std::string& ScratchDir();
// Replaces the file at `path` with exactly these bytes; aborts if it cannot.
void WriteWhole(const std::string& path, const std::uint8_t* data, std::size_t size);
// The whole file, or an empty string when it does not exist.
std::string ReadWhole(const std::string& path);
bool Exists(const std::string& path);
// Entries of the scratch folder whose name holds `part`.
std::size_t CountNamesWith(const std::string& part);
// Stops the process as a finding: prints `what` and aborts, so that libFuzzer
// saves the input.
[[noreturn]] void Finding(const char* what);

// Reads little-endian fields of an input at a byte offset.
std::uint32_t U32At(const std::uint8_t* p, std::size_t at);
inline std::int32_t I32At(const std::uint8_t* p, std::size_t at) {
    return static_cast<std::int32_t>(U32At(p, at));
}

}  // namespace fuzz
