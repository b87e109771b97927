// The text of a row's sample time, row / frequency seconds: the shortest text
// that reads back as that double, exactly as std::to_chars writes it. Where
// 1 / frequency is a short decimal (1 GSa/s, 250 MSa/s: any rate that
// divides a power of ten), its digits are the row number times the decimal's
// digits, found with integer arithmetic; otherwise they are the quotient's
// shortest digits, from one integer product where that decides them and
// from Dragonbox (WriteShortest) where it does not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
    friend class TimeRun;

    double m_frequency;
    // 1 / frequency == m_digits * 10^-m_scale exactly, when m_digits != 0.
    std::uint64_t m_digits = 0;
    int m_scale = 0;
};

// The times of a run of rows (rising, as the rows of a block are), each made
// from the text of the row before: the row's shortest digits are an integer
// at a fixed decimal scale, and its decimal digits are the previous row's
// plus the difference, added eight digits at a time. The differences of a
// run repeat (the step, or the step and a unit or two of rounding), so the
// digits of each are made once and kept. At a rate that is not decimal the
// row's quotient is divided while the row before is written, and its
// shortest digits are chosen from one integer product at the binade's
// scale. Writes the same bytes as TimeText::Write
// for every row, in any order; rows out of order, far apart or whose text
// takes another layout are written as Write writes them, and so are the
// rows the integer choice does not decide (a tie, the lowest double of a
// binade, times outside 10^-10 .. 10^7 s or so).
class TimeRun {
  public:
    // `text` outlives the run.
    explicit TimeRun(const TimeText& text) : m_text(text) {}

    // TimeText::Write(out, row).
    char* Write(char* out, std::uint32_t row) {
        if (m_text.m_digits == 0) return WriteQuotient(out, row);
        // A decimal rate's time is the digits of row * digits: the rows
        // whose digits differ only in a last digit that is not 0 have the
        // same text but for that digit (the same number of significant
        // digits, so the same layout), up to fifteen significant digits,
        // past which the text is not these digits'.
        const std::uint64_t value = row * m_text.m_digits;
        const std::uint64_t last = value % 10;
        if (value / 10 != m_tens || last == 0) return WriteAndKeep(out, row, value);
        std::memcpy(out, m_prefix, sizeof m_prefix);
        out[m_prefixLength] = static_cast<char>('0' + last);
        std::memcpy(out + m_prefixLength + 1, m_suffix, sizeof m_suffix);
        return out + m_prefixLength + 1 + m_suffixLength;
    }

  private:
    // Decimal digits, one a byte, the least significant in the lowest byte
    // of `low`: 17 digits in all.
    struct Digits {
        std::uint64_t low;
        std::uint64_t high;
        std::uint64_t top;
    };
    struct Step {
        std::uint64_t delta;
        Digits digits;
    };
    static constexpr std::size_t kSteps = 64;

    const Digits& DigitsOfStep(std::uint64_t delta);
    // Write at a rate that is not decimal: the quotient's shortest digits
    // from one product at the binade's scale, their decimal digits kept
    // from row to row; WriteDigits where the product does not decide them.
    char* WriteQuotient(char* out, std::uint32_t row);
    // Takes the binade of doubles whose biased exponent is `biased` for
    // WriteQuotient, or returns false where WriteQuotient does not apply.
    bool EnterBinade(int biased);
    // Write, from the digits of the row before.
    char* WriteDigits(char* out, std::uint32_t row);
    // WriteDigits for a decimal rate's row of digits `value`, keeping the
    // text but its last digit for the rows that follow.
    char* WriteAndKeep(char* out, std::uint32_t row, std::uint64_t value);

    static constexpr std::uint64_t kNoTens = ~std::uint64_t{0};

    const TimeText& m_text;
    std::uint64_t m_value = 0;  // the last row's digits as an integer, 0 for none
    Digits m_digits{0, 0, 0};   // and as decimal digits
    std::array<Step, kSteps> m_steps{};
    // WriteQuotient's binade: the biased exponent (-1 for none), and the
    // double's significand m in units of 10^-m_five is m * 5^m_five /
    // 2^m_shift; m_width is 5^m_five, the rounding interval's width in
    // units of 2^-m_shift.
    int m_biased = -1;
    int m_five = 0;
    int m_shift = 0;
    std::uint64_t m_width = 0;
    std::uint64_t m_tenth = 0;  // 5^(m_five - 1)
    // Twice the distance from the multiple of ten below at which the one
    // above is within the interval (of a double whose m is odd).
    std::uint64_t m_above = 0;
    // The row after the last one written and its quotient, found ahead.
    std::uint32_t m_nextRow = 0;
    double m_nextTime = 0;
    // For a decimal rate: the digits but the last of the last row written
    // by WriteDigits, and its text before and after the last digit.
    std::uint64_t m_tens = kNoTens;
    char m_prefix[TimeText::kMax] = {};
    char m_suffix[8] = {};
    std::size_t m_prefixLength = 0;
    std::size_t m_suffixLength = 0;
};
