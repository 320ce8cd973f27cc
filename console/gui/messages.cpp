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
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.exec();
}

void setMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

} // namespace zelta::gui
