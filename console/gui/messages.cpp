#include "messages.h"

#include <QMessageBox>

namespace messages {
namespace {

Handler &handler()
{
    static Handler h;
    return h;
}

} // namespace

void show(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.exec();
}

void setHandler(Handler h)
{
    handler() = std::move(h);
}

} // namespace messages
