#pragma once

#include <QString>

#include <functional>

class QWidget;

// The console's few message boxes ("CİHAZ SEÇİNİZ", …): an upper-case text
// with an OK button, titled like the window they belong to. They all go
// through here, so that tests can answer them.
namespace zelta::gui {

using MessageHandler = std::function<void(QWidget *parent, const QString &text)>;

void showMessage(QWidget *parent, const QString &text);

// Replaces how messages are shown (tests record them instead); an empty
// handler restores the message box.
void setMessageHandler(MessageHandler handler);

// A question with the answers EVET and HAYIR (HAYIR is the default, and
// closing the box answers it): true for EVET.
bool confirm(QWidget *parent, const QString &text);

using ConfirmHandler = std::function<bool(QWidget *parent, const QString &text)>;
// Replaces how questions are asked (tests answer them); an empty handler
// restores the box.
void setConfirmHandler(ConfirmHandler handler);

} // namespace zelta::gui
