#pragma once

#include <QString>

namespace exporterlog {

// Writes one line "yazarkasa: <text>" to standard error. The exporter shows
// nothing to the cashier; these lines tell an installer why a ticket came
// through empty or was not handed on.
void failure(const QString &text);

} // namespace exporterlog
