#pragma once

#include "handover/confirmations.h"

#include <QString>

#include <functional>

class QWidget;

// The console's few message boxes ("CİHAZ SEÇİNİZ", …) and questions: an
// upper-case text with an OK button, or a question with EVET and HAYIR,
// titled like the window they belong to. They all go through here, so that
// tests can answer them.
//
// A box is as wide as its text needs (and its title, so that the title bar
// shows it), never wider than the screen: a longer line wraps, and no text is
// ever cut. A question's figures (order, amounts, device) stand each on a
// line of its own, in a larger bold type that can be read at arm's length.
// Object names: the box "mesajkutusu", its text "metin", the figures
// "rakam", the question "soru", the buttons "tamam", "evet" and "hayir".
namespace zelta::gui {

using MessageHandler = std::function<void(QWidget *parent, const QString &text)>;

void showMessage(QWidget *parent, const QString &text);

// Replaces how messages are shown (tests record them instead); an empty
// handler restores the message box.
void setMessageHandler(MessageHandler handler);

// A question with the answers EVET and HAYIR (HAYIR is the default, and
// closing the box answers it): true for EVET.
bool confirm(QWidget *parent, const handover::Confirmation &question);

// Replaces how questions are asked (tests answer them, given the question's
// plain text); an empty handler restores the box.
using ConfirmHandler = std::function<bool(QWidget *parent, const QString &text)>;
void setConfirmHandler(ConfirmHandler handler);

// The folder a file is written into, chosen by the person (the platform's
// folder box, opening at `start`); empty when none was chosen.
QString chooseFolder(QWidget *parent, const QString &title, const QString &start);

// Replaces how the folder is chosen (tests name one); an empty handler
// restores the box.
using FolderHandler = std::function<QString(QWidget *parent, const QString &title)>;
void setFolderHandler(FolderHandler handler);

} // namespace zelta::gui
