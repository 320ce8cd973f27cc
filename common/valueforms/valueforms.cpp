/*
 * Turns amounts between doubles, stored values, whole kuruş and text. Rounding happens only in
 * amountText: kurusOf reads that text back as an integer, so kurusText and displayAmount show
 * exactly what amountText would. numberOf first turns stored numbers and numeric texts into
 * doubles. orderCode and leadingCharacters stand on their own.
 */
#include "valueforms.h"

#include <charconv>
#include <cmath>
#include <string>

namespace zelta::valueforms {

QString amountText(double value)
{
    if (!std::isfinite(value))
        return {};

    // Shortest decimal form that reads back as the same double, without an
    // exponent: "1.005", "1234.5", "-0.001".
    char buf[400];
    // Without a precision, to_chars writes the shortest fixed form that reads back as the same
    // double; 400 bytes hold even the largest double's integer digits and a sign.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    std::string text(buf, res.ptr);

    // The sign is set aside so rounding works on the magnitude, which makes it half away from
    // zero.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.erase(0, 1);
    const std::size_t point = text.find('.');
    std::string intPart = point == std::string::npos ? text : text.substr(0, point);
    std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
    // Appended rather than assigned from a literal: GCC 12 at -O3 reports a
    // false overlap (-Wrestrict) for the assignment, an error under -Werror.
    if (intPart.empty())
        intPart.push_back('0');

    // Only the third decimal of the shortest form decides: 2.675 gives frac "675", so it rounds
    // up, frac becomes "67" and digits "267".
    const bool roundUp = frac.size() > 2 && frac[2] >= '5';
    frac.resize(2, '0');
    std::string digits = intPart + frac; // the amount in hundredths
    // The carry runs from the last digit: "267" becomes "268"; for 9.995, "999" becomes "000" and
    // a '1' goes in front, giving "1000", that is "10.00".
    if (roundUp) {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
            if (i == 0)
                digits.insert(digits.begin(), '1');
        }
    }
    const std::size_t cut = digits.size() - 2;
    std::string whole = digits.substr(0, cut);
    // Leading zeros go, but one digit always stays: digits has at least three characters, so whole
    // is never empty, and "00" becomes "0".
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    const std::string result = whole + '.' + digits.substr(cut);
    // A negative amount that rounds to zero (-0.001 gives "0.00") takes no minus sign.
    const bool zero = result.find_first_not_of("0.") == std::string::npos;
    return QString::fromLatin1((negative && !zero ? "-" : "") + result);
}

std::optional<double> numberOf(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return std::nullopt;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toDouble();
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QByteArray text = value.toString().trimmed().toLatin1();
        if (text.isEmpty())
            return std::nullopt;
        const char *begin = text.constData();
        const char *end = begin + text.size();
        // from_chars takes no leading plus, so it is skipped; the whole text must be read, and
        // "inf" or "nan" are refused by the finiteness check.
        if (*begin == '+')
            ++begin;
        double result = 0;
        const auto res = std::from_chars(begin, end, result, std::chars_format::general);
        if (res.ec != std::errc() || res.ptr != end || !std::isfinite(result))
            return std::nullopt;
        return result;
    }
    default:
        return std::nullopt;
    }
}

std::optional<qint64> kurusOf(double value)
{
    const QByteArray text = amountText(value).toLatin1();
    if (text.isEmpty())
        return std::nullopt;
    QByteArray digits = text;
    // Without its point the text counts hundredths: "-0.05" becomes "-005", that is -5.
    digits.remove(digits.indexOf('.'), 1);
    qint64 kurus = 0;
    const char *end = digits.constData() + digits.size();
    const auto res = std::from_chars(digits.constData(), end, kurus);
    if (res.ec != std::errc() || res.ptr != end)
        return std::nullopt; // beyond qint64
    return kurus;
}

std::optional<qint64> kurusOf(const QVariant &value)
{
    const std::optional<double> number = numberOf(value);
    return number ? kurusOf(*number) : std::nullopt;
}

QString kurusText(qint64 kurus)
{
    // Unsigned, so that the smallest qint64 has a magnitude too.
    const quint64 magnitude = kurus < 0 ? 0 - quint64(kurus) : quint64(kurus);
    return (kurus < 0 ? QStringLiteral("-") : QString()) + QString::number(magnitude / 100) + QLatin1Char('.')
           + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString displayAmount(qint64 kurus)
{
    const quint64 magnitude = kurus < 0 ? 0 - quint64(kurus) : quint64(kurus);
    const QString whole = QString::number(magnitude / 100);
    QString grouped;
    grouped.reserve(whole.size() + whole.size() / 3);
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A point goes before each digit that starts a group of three from the right: "1234"
        // becomes "1.234".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QLatin1Char('.');
        grouped += whole.at(i);
    }
    return (kurus < 0 ? QStringLiteral("-") : QString()) + grouped + QLatin1Char(',')
           + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QLatin1Char('0')) + QStringLiteral(" TL");
}

QString displayAmount(const QVariant &stored)
{
    const std::optional<qint64> kurus = kurusOf(stored);
    return kurus ? displayAmount(*kurus) : QStringLiteral("-");
}

QString orderCode(const QDateTime &localTime)
{
    return localTime.toLocalTime().toString(QStringLiteral("yyyyMMddHHmmss"));
}

QString leadingCharacters(const QString &text, qsizetype count)
{
    if (text.size() <= count)
        return text;
    qsizetype length = count;
    // A high surrogate at the cut would be half a character, so the result is then one unit
    // shorter than count.
    if (length > 0 && text.at(length - 1).isHighSurrogate())
        --length;
    return text.first(length);
}

} // namespace zelta::valueforms
