#include "conv/csv/time_text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "conv/bit_copy.h"
#include "conv/float_text.h"

namespace {

// Powers of ten that a double holds exactly.
constexpr int kMaxScale = 22;
// Keeps row * digits within 64 bits for any 32-bit row.
constexpr std::uint64_t kMaxDigits = std::uint64_t{1} << 31;
// The least numbers of sixteen and of seventeen digits.
constexpr std::uint64_t kSixteenDigits = 1'000'000'000'000'000;
constexpr std::uint64_t kSeventeenDigits = 10'000'000'000'000'000;
// Digits of at most seventeen digits are below this.
constexpr std::uint64_t kDigitsLimit = 10 * kSeventeenDigits;

// 5^k for the decimal scales of the shortest-digits path below.
constexpr int kMaxFive = 27;
constexpr std::uint64_t kPowersOfFive[kMaxFive + 1] = {
    1ull,
    5ull,
    25ull,
    125ull,
    625ull,
    3125ull,
    15625ull,
    78125ull,
    390625ull,
    1953125ull,
    9765625ull,
    48828125ull,
    244140625ull,
    1220703125ull,
    6103515625ull,
    30517578125ull,
    152587890625ull,
    762939453125ull,
    3814697265625ull,
    19073486328125ull,
    95367431640625ull,
    476837158203125ull,
    2384185791015625ull,
    11920928955078125ull,
    59604644775390625ull,
    298023223876953125ull,
    1490116119384765625ull,
    7450580596923828125ull,
};
// The fraction below the digits keeps at most this many bits, so that ten
// units of the digits in those bits stay within 64 bits, doubled.
constexpr int kMaxShift = 59;

struct Product {
    std::uint64_t high;
    std::uint64_t low;
};

Product Multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
    __extension__ using Wide = unsigned __int128;
    const Wide p = static_cast<Wide>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const std::uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
    const std::uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFu)};
#endif
}

// Eight decimal digits of x < 10^8 as text, the first digit in the lowest
// byte: two halves of four digits, each split in two of two, then in digits,
// all lanes at once.
std::uint64_t EightDigits(std::uint64_t x) {
    const std::uint64_t high4 = x / 10000, low4 = x % 10000;
    const std::uint64_t fours = high4 | (low4 << 32);
    const std::uint64_t hundreds = ((fours * 10486) >> 20) & 0x0000007F0000007Full;
    const std::uint64_t pairs = ((fours - 100 * hundreds) << 16) | hundreds;
    const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
    const std::uint64_t digits = tens | ((pairs - 10 * tens) << 8);
    return digits + 0x3030303030303030ull;
}

// Trailing '0' characters of eight digits made by EightDigits.
int TrailingZeros(std::uint64_t text) {
    const std::uint64_t nonZero = text ^ 0x3030303030303030ull;
    return nonZero == 0 ? 8 : std::countl_zero(nonZero) / 8;
}

// Reverses the bytes of a word.
std::uint64_t ByteSwap(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_bswap64(x);
#else
    x = ((x & 0x00FF00FF00FF00FFull) << 8) | ((x >> 8) & 0x00FF00FF00FF00FFull);
    x = ((x & 0x0000FFFF0000FFFFull) << 16) | ((x >> 16) & 0x0000FFFF0000FFFFull);
    return (x << 32) | (x >> 32);
#endif
}

// "e-" and the two digits of a negative exponent from 1 to 99: the times'
// texts below 1 s.
inline char* WriteSmallExponent(char* e, int magnitude) {
    e[0] = 'e';
    e[1] = '-';
    e[2] = static_cast<char>('0' + magnitude / 10);
    e[3] = static_cast<char>('0' + magnitude % 10);
    return e + 4;
}

// Room for a digit text of 17 characters and the fixed-length copies made
// from it: the digits, then '0's.
constexpr std::size_t kDigitRoom = 48;

// Lays out the `length` digits at `first` (followed by '0's to fill the
// fixed-length copies), of which the last `zeros` are '0', times 10^scale
// (scale < 0), as WriteShortestDigits does, with copies of fixed length,
// writing at most kMaxShortestText bytes. Returns nullptr for the layouts it
// leaves to WriteShortestDigits: one digit, a whole number, more than seven
// digits before the point, an exponent of three digits.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline char*
LayOutText(char* out, const char* first, int length, int zeros, int scale) {
    const int n = length - zeros;      // significant digits
    const int point = length + scale;  // digits before the point in plain notation
    if (n < 2 || scale + zeros >= 0 || point > 7 || point <= -99) return nullptr;
    if (point > 0) {
        // n + 1 characters against n + 5 in scientific notation.
        std::memcpy(out, first, 8);
        out[point] = '.';
        std::memcpy(out + point + 1, first + point, 16);
        return out + n + 1;
    }
    if (point >= -3) {  // "0.000" and the digits: no longer than "d.ddde-05"
        std::memcpy(out, "0.000000", 8);
        std::memcpy(out + 2 - point, first, 17);
        return out + 2 - point + n;
    }
    out[0] = first[0];
    out[1] = '.';
    std::memcpy(out + 2, first + 1, 16);
    char* e = out + n + 1;
    return WriteSmallExponent(e, 1 - point);
}

// LayOutText for digits * 10^scale, 10^15 <= digits < 10^17.
char* LayOut(char* out, std::uint64_t digits, int scale) {
    // Seventeen digits, a leading zero when there are sixteen.
    char text[kDigitRoom];
    const std::uint64_t lead = digits / kSeventeenDigits;
    const std::uint64_t rest = digits % kSeventeenDigits;
    const std::uint64_t high = EightDigits(rest / 100'000'000);
    const std::uint64_t low = EightDigits(rest % 100'000'000);
    text[0] = static_cast<char>('0' + lead);
    std::memcpy(text + 1, &high, 8);
    std::memcpy(text + 9, &low, 8);
    std::memset(text + 17, '0', sizeof text - 17);

    const int length = lead != 0 ? 17 : 16;
    const int lowZeros = TrailingZeros(low);
    const int zeros = lowZeros == 8 ? 8 + TrailingZeros(high) : lowZeros;
    return LayOutText(out, text + 17 - length, length, zeros, scale);
}

// The shortest digits of a positive double below 2^52 with integer
// arithmetic alone. The double is m * 2^q exactly; with 10^s <= 2^q < 10^(s+1)
// its rounding interval, (m -+ 1/2) * 2^q, is wider than one unit of 10^s and
// narrower than ten. So the shortest text is the one multiple of 10^(s+1) in
// the interval if there is one, or else the multiple of 10^s nearest to the
// double. In units of 10^s the double is m * 5^-s / 2^shift: a whole part
// and a fraction of `shift` bits, from one 64 x 64-bit product. Returns
// false where this does not apply (the lowest double of a binade, whose
// interval is lopsided; tiny and huge times; a fraction of exactly one half)
// and leaves those to Dragonbox. Otherwise the digits are `*digits` *
// 10^`*scale`, 10^15 <= *digits < 10^17, perhaps with trailing zeros.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline bool
ShortTimeDigits(double time, std::uint64_t* digits, int* scale) {
    const std::uint64_t bits = BitCopy<std::uint64_t>(time);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased == 0 || fraction == 0) return false;
    const int q = biased - 1075;
    if (q >= 0) return false;
    const int k = -((q * 315653) >> 20);  // -floor(q * log10(2))
    const int shift = -q - k;
    if (k > kMaxFive || shift > kMaxShift) return false;

    const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
    const std::uint64_t width = kPowersOfFive[k];  // the interval, in 2^-shift units
    const Product product = Multiply(m, width);
    const std::uint64_t whole =
        shift == 0 ? product.low : (product.high << (64 - shift)) | (product.low >> shift);
    const std::uint64_t part = product.low & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t one = std::uint64_t{1} << shift;
    // The interval's ends belong to it when m is even (ties read back to
    // the even neighbour).
    const bool closed = m % 2 == 0;
    const auto within = [&](std::uint64_t distance) {
        return 2 * distance < width || (closed && 2 * distance == width);
    };
    const std::uint64_t last = whole % 10;
    if (within((last << shift) + part)) {
        *digits = whole - last;
    } else if (within(((10 - last) << shift) - part)) {
        *digits = whole - last + 10;
    } else if (2 * part < one) {
        *digits = whole;
    } else if (2 * part > one) {
        *digits = whole + 1;
    } else {
        return false;
    }
    *scale = -k;
    return true;
}

// The shortest text of a positive time from ShortTimeDigits, or nullptr
// where those do not apply.
char* WriteShortTime(char* out, double time) {
    std::uint64_t digits;
    int scale;
    if (!ShortTimeDigits(time, &digits, &scale)) return nullptr;
    char* end = LayOut(out, digits, scale);
    return end ? end : WriteShortestDigits(out, digits, scale);
}

}  // namespace

bool HasSampleTimes(double frequency) {
    return std::isfinite(frequency) && frequency > 0 && std::isfinite(1.0 / frequency);
}

TimeText::TimeText(double frequency) : m_frequency(frequency) {
    double power = 1;
    for (int scale = 0; scale <= kMaxScale; ++scale, power *= 10) {
        const double q = std::round(power / frequency);
        // q * frequency == 10^scale exactly: the residual of one fused
        // multiply-add is zero only then.
        if (q >= 1 && q < static_cast<double>(kMaxDigits) && std::fma(q, frequency, -power) == 0) {
            m_digits = static_cast<std::uint64_t>(q);
            m_scale = scale;
            return;
        }
    }
}

char* TimeText::Write(char* out, std::uint32_t row) const {
    if (m_digits == 0) {
        if (row != 0) {
            if (char* end = WriteShortTime(out, row / m_frequency)) return end;
        }
        return WriteShortest(out, row / m_frequency);
    }
    // The time is exactly value * 10^exponent, so the quotient row /
    // frequency is the double nearest to it. With at most 15 significant
    // digits no shorter decimal lies within one unit in the last place of
    // that double, so these digits are its shortest text.
    std::uint64_t value = row * m_digits;
    if (value == 0) {
        *out = '0';
        return out + 1;
    }
    int exponent = -m_scale;
    while (value % 10 == 0) {
        value /= 10;
        ++exponent;
    }
    if (value >= kSixteenDigits) return WriteShortest(out, row / m_frequency);
    return WriteShortestDigits(out, value, exponent);
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
// Added to each digit byte so that a sum of ten or more carries into the
// next byte.
constexpr std::uint64_t kCarryBias = 0xF6 * kOnes;

// Digit bytes of x < 10^8, the least significant digit in the lowest byte.
std::uint64_t DigitBytes(std::uint64_t x) {
    return ByteSwap(EightDigits(x)) - 0x30 * kOnes;
}

// The trailing zero digits of eight digit bytes, 8 for none: without the
// branch for a zero word that std::countr_zero may take (a digit byte never
// has its top bit set, so the bit set below only counts in a zero word).
int ZeroDigits(std::uint64_t digits) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(digits | (std::uint64_t{1} << 63)) / 8 + (digits == 0 ? 1 : 0);
#else
    return std::countr_zero(digits) / 8;
#endif
}

// a + b + *carry for eight digit bytes each; *carry becomes the carry out.
std::uint64_t AddDigits(std::uint64_t a, std::uint64_t b, std::uint64_t* carry) {
    // A byte of a + 246 + b (+ the carry in) is at most 9 after carrying
    // out, and at least 246 when it did not carry: those lose the 246.
    const std::uint64_t biased = a + kCarryBias;
    const std::uint64_t sum = biased + b;
    const std::uint64_t withCarry = sum + *carry;
    *carry = (sum < biased ? 1 : 0) | (withCarry < sum ? 1 : 0);
    const std::uint64_t kept = (withCarry >> 7) & kOnes;
    return withCarry - kept * 0xF6;
}

// Lays out seventeen decimal digits, `top` and then the digit bytes of
// `high` and `low` (the least significant in the lowest byte), of which the
// first 17 - `length` are 0 and the last `zeros` are 0, times 10^scale, as
// LayOutText does, or returns nullptr for the layouts it leaves to
// WriteShortestDigits.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((always_inline))
#endif
inline char*
LayOutDigits(char* out, std::uint64_t top, std::uint64_t high, std::uint64_t low, int length,
             int zeros, int scale) {
    // The text in words of eight characters, the first character in the
    // lowest byte, from the first digit on: kept in registers, so that the
    // layout's stores never wait on a load spanning stores of other sizes.
    constexpr std::uint64_t kZeros = 0x30 * kOnes;
    const std::uint64_t highText = ByteSwap(high) | kZeros;
    const std::uint64_t lowText = ByteSwap(low) | kZeros;
    const std::uint64_t words[5] = {(0x30 + top) | (highText << 8),
                                    (highText >> 56) | (lowText << 8),
                                    (lowText >> 56) | (kZeros << 8), kZeros, kZeros};
    // Sixteen characters from character `at` (at most 16) of the text.
    const auto from = [&words](int at, std::uint64_t* first, std::uint64_t* second) {
        const int word = at >> 3, bits = 8 * (at & 7);
        const std::uint64_t a = words[word], b = words[word + 1], c = words[word + 2];
        // A shift by 64 - bits, as two, so that bits == 0 shifts out all.
        *first = (a >> bits) | ((b << (63 - bits)) << 1);
        *second = (b >> bits) | ((c << (63 - bits)) << 1);
    };
    const int n = length - zeros;      // significant digits
    const int point = length + scale;  // digits before the point in plain notation
    const int start = 17 - length;     // the first digit's character
    std::uint64_t first, second;
    if (n >= 2 && scale + zeros < 0 && point <= 7 && point > -99) {
        // LayOutText's layouts.
        if (point > 0) {
            from(start, &first, &second);
            std::memcpy(out, &first, 8);
            out[point] = '.';
            from(start + point, &first, &second);
            std::memcpy(out + point + 1, &first, 8);
            std::memcpy(out + point + 9, &second, 8);
            return out + n + 1;
        }
        if (point >= -3) {
            std::memcpy(out, "0.000000", 8);
            from(start, &first, &second);
            char* digits = out + 2 - point;
            std::memcpy(digits, &first, 8);
            std::memcpy(digits + 8, &second, 8);
            // The seventeenth character, which only seventeen digits use.
            const int last = start + 16;
            digits[16] = static_cast<char>(words[last >> 3] >> 8 * (last & 7));
            return digits + n;
        }
        from(start, &first, &second);
        out[0] = static_cast<char>(first);
        out[1] = '.';
        from(start + 1, &first, &second);
        std::memcpy(out + 2, &first, 8);
        std::memcpy(out + 10, &second, 8);
        char* e = out + n + 1;
        return WriteSmallExponent(e, 1 - point);
    }
    return nullptr;
}

}  // namespace

inline const TimeRun::Digits& TimeRun::DigitsOfStep(std::uint64_t delta) {
    Step& step = m_steps[delta % kSteps];
    if (step.delta != delta) [[unlikely]] {
        const std::uint64_t rest = delta % kSeventeenDigits;
        step.delta = delta;
        step.digits = {DigitBytes(rest % 100'000'000), DigitBytes(rest / 100'000'000),
                       delta / kSeventeenDigits};
    }
    return step.digits;
}

char* TimeRun::WriteAndKeep(char* out, std::uint32_t row, std::uint64_t value) {
    const std::uint64_t tens = value / 10;
    const auto last = static_cast<char>('0' + value % 10);
    char* const end = WriteDigits(out, row);
    m_tens = kNoTens;
    if (last == '0' || value >= kSixteenDigits) return end;
    // The last digit is the one before the exponent, or the last character.
    const char* e = std::find(out, end, 'e');
    const auto prefixLength = static_cast<std::size_t>(e - out) - 1;
    const auto suffixLength = static_cast<std::size_t>(end - e);
    // Write copies the whole prefix, the digit and the whole suffix: at most
    // kMax bytes.
    if (prefixLength + 1 + sizeof m_suffix > TimeText::kMax || suffixLength > sizeof m_suffix)
        return end;
    std::memcpy(m_prefix, out, prefixLength);
    std::memcpy(m_suffix, e, suffixLength);
    m_prefixLength = prefixLength;
    m_suffixLength = suffixLength;
    m_tens = tens;
    return end;
}

char* TimeRun::WriteDigits(char* out, std::uint32_t row) {
    // The row's digits and decimal scale, the way TimeText::Write finds them.
    std::uint64_t value;
    int scale;
    const bool decimal = m_text.m_digits != 0;
    if (decimal) {
        value = row * m_text.m_digits;
        scale = -m_text.m_scale;
    } else if (row == 0 || !ShortTimeDigits(row / m_text.m_frequency, &value, &scale)) {
        value = 0;
    }
    if (value == 0 || value >= kDigitsLimit) {
        m_value = 0;
        return m_text.Write(out, row);
    }
    if (m_value == 0 || value < m_value) {
        m_digits = {DigitBytes(value % 100'000'000), DigitBytes(value / 100'000'000 % 100'000'000),
                    value / kSeventeenDigits};
    } else {
        const Digits& d = DigitsOfStep(value - m_value);
        std::uint64_t carry = 0;
        m_digits.low = AddDigits(m_digits.low, d.low, &carry);
        m_digits.high = AddDigits(m_digits.high, d.high, &carry);
        m_digits.top += d.top + carry;
    }
    m_value = value;

    int length, zeros;
    if (m_digits.top != 0)
        length = 17;
    else if (m_digits.high != 0)
        length = 16 - std::countl_zero(m_digits.high) / 8;
    else
        length = 8 - std::countl_zero(m_digits.low) / 8;
    if (m_digits.low != 0)
        zeros = std::countr_zero(m_digits.low) / 8;
    else if (m_digits.high != 0)
        zeros = 8 + std::countr_zero(m_digits.high) / 8;
    else
        zeros = 16;
    // More than fifteen significant digits of a decimal rate's time are
    // not the double's shortest text: TimeText::Write finds those.
    if (decimal && length - zeros > 15) return m_text.Write(out, row);

    if (char* end =
            LayOutDigits(out, m_digits.top, m_digits.high, m_digits.low, length, zeros, scale))
        return end;
    return WriteShortestDigits(out, value, scale);
}

bool TimeRun::EnterBinade(int biased) {
    m_biased = -1;
    // ShortTimeDigits' scale, for the binade's doubles m * 2^q.
    if (biased == 0) return false;
    const int q = biased - 1075;
    if (q >= 0) return false;
    const int k = -((q * 315653) >> 20);
    const int shift = -q - k;
    // Sixteen or seventeen digits at a scale of 10^-10 or finer: the point
    // at most seven digits in, or at most eleven zeros after it, in every
    // row of the binade, WriteQuotient's layouts.
    if (k > kMaxFive || k < 10 || shift > kMaxShift || shift < 1) return false;
    m_biased = biased;
    m_five = k;
    m_shift = shift;
    m_width = kPowersOfFive[k];
    m_tenth = kPowersOfFive[k - 1];
    m_above = (std::uint64_t{20} << shift) - m_width;
    return true;
}

char* TimeRun::WriteQuotient(char* out, std::uint32_t row) {
    // The quotient, divided while the row before was written where this row
    // follows it: the division's latency is then off the text's path.
    const double frequency = m_text.m_frequency;
    const double time = row == m_nextRow ? m_nextTime : row / frequency;
    m_nextRow = row + 1;
    m_nextTime = static_cast<double>(m_nextRow) / frequency;
    const std::uint64_t bits = BitCopy<std::uint64_t>(time);
    const int biased = static_cast<int>(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
    if (biased != m_biased && !EnterBinade(biased)) [[unlikely]]
        return WriteDigits(out, row);
    // The lowest double of a binade has a lopsided interval: ShortTimeDigits
    // leaves it to Dragonbox.
    if (fraction == 0) [[unlikely]]
        return WriteDigits(out, row);

    // The double in units of 10^-m_five is m * 5^m_five / 2^shift; in tens
    // of those units, m * 5^(m_five - 1) / 2^(shift + 1): a whole number of
    // tens, and a fraction of shift + 1 bits whose fifth part of ten is the
    // distance from the multiple of ten below in units of 2^-shift.
    const std::uint64_t m = fraction | (std::uint64_t{1} << 52);
    const int shift = m_shift;
    const Product product = Multiply(m, m_tenth);
    const std::uint64_t tens = (product.high << (63 - shift)) | (product.low >> (shift + 1));
    const std::uint64_t distance = 5 * (product.low & ((std::uint64_t{2} << shift) - 1));
    const std::uint64_t one = std::uint64_t{1} << shift;

    // ShortTimeDigits' choice: the multiple of ten below the double or
    // above it where the interval holds one, else the whole part rounded to
    // nearest. The interval, m_width wide, holds its ends when m is even.
    const std::uint64_t y = 2 * distance;
    const std::uint64_t closed = (m & 1) ^ 1;
    const std::uint64_t below = y < m_width + closed ? 1 : 0;
    const std::uint64_t above = y > m_above - closed ? 1 : 0;
    const std::uint64_t part = distance & (one - 1);
    // A tie between two whole parts: ShortTimeDigits leaves it to Dragonbox.
    if (2 * part == one) [[unlikely]]
        return WriteDigits(out, row);
    const std::uint64_t ten = below | above;
    const std::uint64_t roundUp = 2 * part > one ? 1 : 0;
    // The whole part's last digit, rounded to nearest.
    const std::uint64_t units = (distance >> shift) + roundUp;
    const std::uint64_t value = 10 * tens + (ten != 0 ? 10 * above : units);

    // Its decimal digits, from the last row's and the difference, as
    // WriteDigits keeps them (the digits are at least 10^15, so 0 marks
    // none).
    const std::uint64_t delta = value - m_value;
    if (delta >= value) {
        m_digits = {DigitBytes(value % 100'000'000), DigitBytes(value / 100'000'000 % 100'000'000),
                    value / kSeventeenDigits};
    } else {
        const Digits& d = DigitsOfStep(delta);
        std::uint64_t carry = 0;
        m_digits.low = AddDigits(m_digits.low, d.low, &carry);
        m_digits.high = AddDigits(m_digits.high, d.high, &carry);
        m_digits.top += d.top + carry;
    }
    m_value = value;
    const std::uint64_t digitsLow = m_digits.low;
    const std::uint64_t digitsHigh = m_digits.high;
    const std::uint64_t top = m_digits.top;
    const int lowZeros = ZeroDigits(digitsLow);
    const int zeros = lowZeros + (lowZeros == 8 ? ZeroDigits(digitsHigh) : 0);
    const int length = top != 0 ? 17 : 16;
    const int n = length - zeros;  // significant digits
    if (n < 2 || zeros >= m_five) [[unlikely]] {
        // One significant digit, or a whole number: not LayOutText's.
        return WriteShortestDigits(out, value, -m_five);
    }

    // LayOutText's layouts (the binade's scale puts the point at most seven
    // digits in, and before at most 11 zeros), from the text in words of
    // eight characters, the first character in the lowest byte, from the
    // first digit on.
    constexpr std::uint64_t kZeros = 0x30 * kOnes;
    const std::uint64_t highText = ByteSwap(digitsHigh) | kZeros;
    const std::uint64_t lowText = ByteSwap(digitsLow) | kZeros;
    const bool seventeen = top != 0;
    const std::uint64_t w0 = seventeen ? (0x30 + top) | (highText << 8) : highText;
    const std::uint64_t w1 = seventeen ? (highText >> 56) | (lowText << 8) : lowText;
    const std::uint64_t w2 = seventeen ? (lowText >> 56) | (kZeros << 8) : kZeros;
    const int point = length - m_five;  // digits before the point in plain notation
    if (point > 0) {
        const int at = 8 * point;
        const std::uint64_t first = (w0 >> at) | (w1 << (64 - at));
        const std::uint64_t second = (w1 >> at) | (w2 << (64 - at));
        std::memcpy(out, &w0, 8);
        out[point] = '.';
        std::memcpy(out + point + 1, &first, 8);
        std::memcpy(out + point + 9, &second, 8);
        return out + n + 1;
    }
    if (point >= -3) {
        std::memcpy(out, "0.000000", 8);
        char* digits = out + 2 - point;
        std::memcpy(digits, &w0, 8);
        std::memcpy(digits + 8, &w1, 8);
        digits[16] = static_cast<char>(w2);
        return digits + n;
    }
    const std::uint64_t first = (w0 >> 8) | (w1 << 56);
    const std::uint64_t second = (w1 >> 8) | (w2 << 56);
    out[0] = static_cast<char>(w0);
    out[1] = '.';
    std::memcpy(out + 2, &first, 8);
    std::memcpy(out + 10, &second, 8);
    return WriteSmallExponent(out + n + 1, 1 - point);
}
