#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace zelta::json {

// An exact base-ten number: a 96-bit integer mantissa with a sign and a scale
// of 0 to 28 (value = mantissa / 10^scale), so that 12.5 is exactly 12.5 and
// numbers hold 28 to 29 significant digits. Values are kept normalised (no
// trailing zeros in the mantissa where the scale allows), so equal numbers
// compare equal whatever text they were read from.
class Decimal
{
public:
    Decimal() = default;

    // Reads a decimal number: optional sign, digits with an optional point
    // (at least one digit), optional exponent (e or E, optional sign, digits).
    // The point is the decimal separator whatever the machine's settings.
    // Digits beyond what the scale can hold are rounded half away from zero
    // (so 1e-30 reads as 0); a value whose integer part does not fit the
    // mantissa gives nothing, as does any text that is not such a number.
    static std::optional<Decimal> fromText(QStringView text);
    static Decimal fromInt64(std::int64_t value);

    // Plain text form: no exponent, no trailing zeros ("12.5", "1000", "-0.25").
    QString toString() const;
    double toDouble() const;

    bool isNegative() const { return m_negative; }
    int scale() const { return m_scale; }
    bool isZero() const { return m_lo == 0 && m_hi == 0; }
    // True when the value is a whole number that fits 64 bits.
    bool toInt64(std::int64_t *out) const;

    friend bool operator==(const Decimal &a, const Decimal &b)
    {
        return a.m_lo == b.m_lo && a.m_hi == b.m_hi && a.m_scale == b.m_scale && a.m_negative == b.m_negative;
    }

    static constexpr int MaxScale = 28;

private:
    __extension__ typedef unsigned __int128 u128;
    u128 mantissa() const { return (u128(m_hi) << 64) | m_lo; }
    // The value ±m / 10^scale with the trailing zeros that the scale allows
    // taken off, and without a sign when it is zero (scale 0 to MaxScale).
    static Decimal normalised(u128 m, std::int64_t scale, bool negative);
    void setMantissa(u128 m)
    {
        m_lo = std::uint64_t(m);
        m_hi = std::uint32_t(m >> 64);
    }

    std::uint64_t m_lo = 0;
    std::uint32_t m_hi = 0;
    std::uint8_t m_scale = 0;
    bool m_negative = false;
};

} // namespace zelta::json
