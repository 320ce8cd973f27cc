#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <optional>

// The two value forms that every writer of orders and receipts shares.
namespace zelta::valueforms {

// The amount text: two decimals, at least one integer digit, no thousands
// separator and a point as decimal separator ("1.50", "1234.50", "0.00").
// Rounding is half away from zero on the number's shortest decimal form, the
// form a person reads the price in: 1.005 gives "1.01" and 2.675 gives "2.68"
// although their binary values lie just below. Not-a-number and infinities,
// which no amount can be, give an empty text.
QString amountText(double value);

// A stored value read as a number: numbers as they are, texts that read as a
// plain decimal number with a point ("12.5", " 3 ", "-1e3"); nothing for an
// empty or non-numeric text, a null value or anything else.
std::optional<double> numberOf(const QVariant &value);

// An amount in kuruş (hundredths): the value rounded as amountText rounds it,
// so that kurusOf(x) / 100 is exactly what amountText(x) shows. Amounts are
// compared in kuruş, never as doubles: 0.1 + 0.2 and 0.3 are the same 30
// kuruş. Nothing for not-a-number, infinities and amounts beyond qint64.
std::optional<qint64> kurusOf(double value);

// A stored value as an amount in kuruş: numberOf, then kurusOf.
std::optional<qint64> kurusOf(const QVariant &value);

// The amount text of an amount in kuruş, in amountText's form (4050 gives
// "40.50", -5 gives "-0.05").
QString kurusText(qint64 kurus);

// An amount as a person reads it on screen, in Turkish: a decimal comma,
// thousands grouped by points and the currency after a blank (123450 gives
// "1.234,50 TL", -5 gives "-0,05 TL"). Only for the window: the wire, the
// store and the files keep kurusText's form.
QString displayAmount(qint64 kurus);
// A stored value shown the same way; "-" when it is no amount (kurusOf).
QString displayAmount(const QVariant &stored);

// The order code: year, month, day, hour, minute and second of the given
// local time, 14 digits ("20241231235959").
QString orderCode(const QDateTime &localTime);

// The date and time form in which the store keeps `order_date`.
inline constexpr char StoredDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";
// A stored moment to the millisecond, in the same order as text.
inline constexpr char StoredMomentFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";

// The first `count` UTF-16 units of `text` (all of it when shorter), never
// ending inside a character that takes two of them.
QString leadingCharacters(const QString &text, qsizetype count);

} // namespace zelta::valueforms
