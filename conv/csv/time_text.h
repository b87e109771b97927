// The text of a row's sample time, row / frequency seconds: the shortest text
// that reads back as that double, exactly as std::to_chars writes it. Where
// 1 / frequency is a short decimal (1 GSa/s, 250 MSa/s: any rate that
// divides a power of ten), its digits are the row number times the decimal's
// digits, found with integer arithmetic; otherwise they are the quotient's
// shortest digits, from one integer product where that decides them and
// from Dragonbox (WriteShortest) where it does not.
#pragma once

#include <cstddef>
#include <cstdint>

// True when the samples have times: the frequency is positive and finite,
// and so is the time of one sample (a frequency below about 5.6e-309 would
// make every time after the first infinite).
bool HasSampleTimes(double frequency);

class TimeText {
  public:
    // The longest text written ("-2.2250738585072014e-308").
    static constexpr std::size_t kMax = 24;

    // HasSampleTimes(frequency).
    explicit TimeText(double frequency);

    // Writes the time of `row` at `out` and returns the end of the text.
    char* Write(char* out, std::uint32_t row) const;

  private:
    double m_frequency;
    // 1 / frequency == m_digits * 10^-m_scale exactly, when m_digits != 0.
    std::uint64_t m_digits = 0;
    int m_scale = 0;
};
