#pragma once

#include <QString>

#include <functional>

class QDialog;
class QLabel;

// For tests of the console's boxes (console/gui/messages.h), which run their
// own event loop: what the box shows is looked at from inside that loop.
namespace zelta::testing {

// Runs `inspect` on the next box of the console that opens, then closes it
// with its button named `button` ("tamam", "evet" or "hayir").
void whenBoxOpens(const std::function<void(QDialog *)> &inspect, const QString &button = QStringLiteral("tamam"));

// Why the text of `label` does not fit it (a line wider than the label, or
// more lines than its height holds, wrapped as the label wraps); empty when
// every line of it can be seen whole.
QString textOverflow(const QLabel *label);

} // namespace zelta::testing
