#include "messages.h"

#include <QMessageBox>
#include <QPushButton>

namespace zelta::gui {
namespace {

MessageHandler &handler()
{
    static MessageHandler h;
    return h;
}

ConfirmHandler &confirmHandler()
{
    static ConfirmHandler h;
    return h;
}

QString titleFor(const QWidget *parent)
{
    return parent ? parent->window()->windowTitle() : QString();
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
    QMessageBox box(QMessageBox::NoIcon, titleFor(parent), text, QMessageBox::Ok, parent ? parent->window() : nullptr);
    box.exec();
}

bool confirm(QWidget *parent, const QString &text)
{
    if (confirmHandler())
        return confirmHandler()(parent, text);
    QMessageBox box(QMessageBox::Question, titleFor(parent), text, QMessageBox::Yes | QMessageBox::No,
                    parent ? parent->window() : nullptr);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("EVET"));
    box.button(QMessageBox::No)->setText(QStringLiteral("HAYIR"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void setConfirmHandler(ConfirmHandler h)
{
    confirmHandler() = std::move(h);
}

void setMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

} // namespace zelta::gui
