#pragma once

#include "store/store.h"

#include <QString>

namespace zelta::handover {

// The order document sent as a new order for a receipt: fixed lines with
// their own irregular blanks, CR LF line ends, the discount as a quoted
// amount, the product id unquoted. Every inserted text is escaped as JSON
// string content (a text without quotes, backslashes or control characters
// stands as it is); a product id that is not a plain number goes out as a
// string. An empty or non-numeric amount is written as 0.00.
QString buildOrderDocument(const zelta::store::StoredReceipt &receipt, const QList<zelta::store::StoredLine> &lines,
                           const QString &serialText);

// "KG" for "Kg", "KG" and "KİLOGRAM" exactly, "ADET" for anything else.
QString unitOf(const QString &unit);

// "CASH" for exactly "CASH", "CC" for anything else.
QString paymentMethodOf(const QString &method);

// A stored value read as a number the way the tax rate is: a leading
// number, 0 when the text does not begin with one; written in its plain
// shortest form (10, 8, 8.5).
QString taxRateText(const QVariant &value);

// The amount text of a stored value, 0.00 when it is empty or not a number.
QString amountTextOf(const QVariant &value);

} // namespace zelta::handover
