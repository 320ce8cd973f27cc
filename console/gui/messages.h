#pragma once

#include <QString>

#include <functional>

class QWidget;

// The console's few message boxes ("CİHAZ SEÇİNİZ", …): an upper-case text
// with an OK button. They all go through here, so that tests can answer them.
namespace messages {

using Handler = std::function<void(QWidget *parent, const QString &text)>;

void show(QWidget *parent, const QString &text);

// Replaces how messages are shown (tests record them instead); an empty
// handler restores the message box.
void setHandler(Handler handler);

} // namespace messages
