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

} // namespace

std::optional<Decimal> Decimal::fromText(QStringView text)
{
    const qsizetype n = text.size();

    // The usual number: [-]digits[.digits], at most 18 digits in all.
    {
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
        if (simple && digits > 0 && !(point && scale == 0)) {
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
    }

    qsizetype i = 0;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    // The significant digits, without leading zeros, and the power of ten
    // that scales them: value = digits * 10^exponent.
    std::string digits;
    std::int64_t exponent = 0;
    bool anyDigit = false;
    for (; i < n && isDigit(text[i]); ++i) {
        anyDigit = true;
        if (!digits.empty() || text[i] != u'0')
            digits.push_back(char(text[i].unicode()));
    }
    if (i < n && text[i] == u'.') {
        ++i;
        for (; i < n && isDigit(text[i]); ++i) {
            anyDigit = true;
            --exponent;
            if (!digits.empty() || text[i] != u'0')
                digits.push_back(char(text[i].unicode()));
        }
    }
    if (!anyDigit)
        return std::nullopt;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) {
            expNegative = text[i] == u'-';
            ++i;
        }
        if (i >= n || !isDigit(text[i]))
            return std::nullopt;
        std::int64_t e = 0;
        for (; i < n && isDigit(text[i]); ++i) {
            if (e < 1'000'000'000)
                e = e * 10 + (text[i].unicode() - '0');
        }
        exponent += expNegative ? -e : e;
    }
    if (i != n)
        return std::nullopt;

    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    Decimal result;
    if (digits.empty())
        return result; // zero, whatever its sign and exponent

    const std::int64_t count = std::int64_t(digits.size());
    if (exponent >= 0) {
        if (count + exponent > 29)
            return std::nullopt;
        u128 m = 0;
        for (char c : digits)
            m = m * 10 + u128(c - '0');
        for (std::int64_t k = 0; k < exponent; ++k)
            m *= 10;
        if (m > MaxMantissa)
            return std::nullopt;
        result.setMantissa(m);
        result.m_negative = negative;
        return result;
    }

    // A fraction: keep at most 28 decimals and at most what fits the
    // mantissa, rounding half away from zero at the first digit dropped.
    const std::int64_t scale = -exponent;
    std::int64_t drop = std::max<std::int64_t>({0, scale - MaxScale, count - 29});
    for (;; ++drop) {
        if (drop > scale)
            return std::nullopt; // the integer part alone does not fit
        const std::int64_t keep = count - drop;
        u128 m = 0;
        for (std::int64_t k = 0; k < keep; ++k)
            m = m * 10 + u128(digits[std::size_t(k)] - '0');
        if (drop >= 1 && drop <= count && digits[std::size_t(keep)] >= '5')
            ++m;
        if (m > MaxMantissa)
            continue;
        std::int64_t s = scale - drop;
        while (s > 0 && m % 10 == 0) {
            m /= 10;
            --s;
        }
        result.setMantissa(m);
        result.m_scale = std::uint8_t(m == 0 ? 0 : s);
        result.m_negative = negative && m != 0;
        return result;
    }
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
