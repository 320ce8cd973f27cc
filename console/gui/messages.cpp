#include "messages.h"

#include <QMessageBox>

namespace zelta::gui {
namespace {

MessageHandler &handler()
{
    static MessageHandler h;
    return h;
}

} // namespace

void showMessage(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    // The box takes the title of the window it belongs to, and its colours
    // from the style: the forms' colours are set on the forms alone.
    const QString title = parent ? parent->window()->windowTitle() : QString();
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent ? parent->window() : nullptr);
    box.exec();
}

void setMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

} // namespace zelta::gui
