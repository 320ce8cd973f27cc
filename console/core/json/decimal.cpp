#include "decimal.h"

#include <charconv>
#include <string>

namespace zelta::json {
namespace {

__extension__ typedef unsigned __int128 u128;

// 2^96 - 1, the largest mantissa.
constexpr u128 MaxMantissa = (u128(1) << 96) - 1;

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// A number as the reading finds it: value = ±mantissa / 10^scale, where the
// mantissa may still end in zeros that the scale allows to drop.
struct Parts
{
    u128 mantissa = 0;
    std::int64_t scale = 0;
    bool negative = false;
};

// The usual number, read in one pass: [-]digits[.digits], at most 18 digits
// in all, with at least one digit after a point. Nothing for any other text,
// which the general reading below then takes.
std::optional<Parts> plainNumber(QStringView text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    const bool negative = n > 0 && text[0] == u'-';
    if (negative)
        ++i;
    std::uint64_t m = 0;
    int digits = 0;
    int scale = 0;
    bool point = false;
    bool simple = i < n;
    for (; i < n && simple; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= u'0' && c <= u'9') {
            m = m * 10 + (c - u'0');
            if (++digits > 18)
                simple = false;
            if (point)
                ++scale;
        } else if (c == u'.' && !point && digits > 0) {
            point = true;
        } else {
            simple = false;
        }
    }
    if (!simple || digits == 0 || (point && scale == 0))
        return std::nullopt;
    return Parts{m, scale, negative};
}

// A number as written, whatever its length: value = ±digits × 10^exponent,
// the digits without leading zeros (none at all for zero).
struct Significand
{
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
};

// A text read from its start, one character at a time.
class Cursor
{
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_i >= m_text.size(); }
    bool atDigit() const { return !atEnd() && isDigit(m_text[m_i]); }
    char16_t next() { return m_text[m_i++].unicode(); }
    // Takes the next character when it is `c`.
    bool take(char16_t c)
    {
        if (atEnd() || m_text[m_i] != c)
            return false;
        ++m_i;
        return true;
    }
    // Takes a '+' or a '-'; true for the '-'.
    bool takeSign()
    {
        if (atEnd() || (m_text[m_i] != u'+' && m_text[m_i] != u'-'))
            return false;
        return m_text[m_i++] == u'-';
    }

private:
    QStringView m_text;
    qsizetype m_i = 0;
};

// A run of digits, added to `out` but for zeros that would lead it; every
// digit read counts in `*read`.
void readDigits(Cursor &in, std::string &out, std::int64_t *read)
{
    for (; in.atDigit(); ++*read) {
        const char16_t c = in.next();
        if (!out.empty() || c != u'0')
            out.push_back(char(c));
    }
}

// The exponent after the 'e' or 'E': an optional sign and at least one
// digit. Its value stops growing once past 10^9, far beyond any exponent
// that could still give a number.
std::optional<std::int64_t> readExponent(Cursor &in)
{
    const bool negative = in.takeSign();
    if (!in.atDigit())
        return std::nullopt;
    std::int64_t e = 0;
    while (in.atDigit()) {
        const char16_t c = in.next();
        if (e < 1'000'000'000)
            e = e * 10 + (c - u'0');
    }
    return negative ? -e : e;
}

// The whole text as sign, digits with an optional point (at least one
// digit) and an optional exponent; nothing when it is not such a number.
std::optional<Significand> readSignificand(QStringView text)
{
    Cursor in(text);
    Significand s;
    s.negative = in.takeSign();
    std::int64_t integerDigits = 0;
    readDigits(in, s.digits, &integerDigits);
    std::int64_t fractionDigits = 0;
    if (in.take(u'.'))
        readDigits(in, s.digits, &fractionDigits);
    if (integerDigits + fractionDigits == 0)
        return std::nullopt;
    s.exponent = -fractionDigits;
    if (in.take(u'e') || in.take(u'E')) {
        const std::optional<std::int64_t> e = readExponent(in);
        if (!e)
            return std::nullopt;
        s.exponent += *e;
    }
    if (!in.atEnd())
        return std::nullopt;
    return s;
}

// The first `count` digits as an integer.
u128 integerOf(const std::string &digits, std::int64_t count)
{
    u128 m = 0;
    for (std::int64_t k = 0; k < count; ++k)
        m = m * 10 + u128(digits[std::size_t(k)] - '0');
    return m;
}

// A whole number: the digits followed by `zeros` zeros; nothing when it
// passes the mantissa.
std::optional<Parts> wholeNumber(const std::string &digits, std::int64_t zeros, bool negative)
{
    const std::int64_t count = std::int64_t(digits.size());
    if (count + zeros > 29)
        return std::nullopt;
    u128 m = integerOf(digits, count);
    for (std::int64_t k = 0; k < zeros; ++k)
        m *= 10;
    if (m > MaxMantissa)
        return std::nullopt;
    return Parts{m, 0, negative};
}

// A fraction of `scale` decimals: keep at most MaxScale decimals and at most
// what fits the mantissa, rounding half away from zero at the first digit
// dropped; nothing when the integer part alone does not fit.
std::optional<Parts> fraction(const std::string &digits, std::int64_t scale, bool negative)
{
    const std::int64_t count = std::int64_t(digits.size());
    std::int64_t drop = std::max<std::int64_t>({0, scale - Decimal::MaxScale, count - 29});
    for (; drop <= scale; ++drop) {
        const std::int64_t keep = count - drop;
        u128 m = integerOf(digits, keep);
        if (drop >= 1 && drop <= count && digits[std::size_t(keep)] >= '5')
            ++m;
        if (m <= MaxMantissa)
            return Parts{m, scale - drop, negative};
    }
    return std::nullopt;
}

// The number `s` names as mantissa and scale; nothing when it does not fit.
std::optional<Parts> partsOf(Significand s)
{
    while (!s.digits.empty() && s.digits.back() == '0') {
        s.digits.pop_back();
        ++s.exponent;
    }
    if (s.digits.empty())
        return Parts{}; // zero, whatever its sign and exponent
    if (s.exponent >= 0)
        return wholeNumber(s.digits, s.exponent, s.negative);
    return fraction(s.digits, -s.exponent, s.negative);
}

} // namespace

std::optional<Decimal> Decimal::fromText(QStringView text)
{
    std::optional<Parts> parts = plainNumber(text);
    if (!parts) {
        const std::optional<Significand> read = readSignificand(text);
        if (!read)
            return std::nullopt;
        parts = partsOf(*read);
    }
    if (!parts)
        return std::nullopt;
    return normalised(parts->mantissa, parts->scale, parts->negative);
}

Decimal Decimal::normalised(u128 m, std::int64_t scale, bool negative)
{
    while (scale > 0 && m % 10 == 0) {
        m /= 10;
        --scale;
    }
    Decimal d;
    d.setMantissa(m);
    d.m_scale = std::uint8_t(m == 0 ? 0 : scale);
    d.m_negative = negative && m != 0;
    return d;
}

Decimal Decimal::fromInt64(std::int64_t value)
{
    Decimal d;
    d.m_negative = value < 0;
    const u128 m = value < 0 ? u128(-(value + 1)) + 1 : u128(value);
    d.setMantissa(m);
    return d;
}

QString Decimal::toString() const
{
    u128 m = mantissa();
    char buf[48];
    char *end = buf + sizeof buf;
    char *p = end;
    do {
        *--p = char('0' + int(m % 10));
        m /= 10;
    } while (m != 0);
    std::string digits(p, end);
    std::string out;
    if (m_negative)
        out.push_back('-');
    if (m_scale == 0) {
        out += digits;
    } else {
        if (digits.size() <= m_scale)
            digits.insert(0, m_scale - digits.size() + 1, '0');
        out += digits.substr(0, digits.size() - m_scale);
        out.push_back('.');
        out += digits.substr(digits.size() - m_scale);
    }
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

double Decimal::toDouble() const
{
    const QByteArray text = toString().toLatin1();
    double value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

bool Decimal::toInt64(std::int64_t *out) const
{
    if (m_scale != 0)
        return false;
    const u128 m = mantissa();
    if (m_negative) {
        if (m > u128(INT64_MAX) + 1)
            return false;
        *out = m == u128(INT64_MAX) + 1 ? INT64_MIN : -std::int64_t(m);
    } else {
        if (m > u128(INT64_MAX))
            return false;
        *out = std::int64_t(m);
    }
    return true;
}

} // namespace zelta::json
