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

// A box as narrow as a short text would cut its title in the title bar.
void fitTitle(QMessageBox &box)
{
    const int titleWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120;
    box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(titleWidth));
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
    box.button(QMessageBox::Ok)->setText(QStringLiteral("TAMAM"));
    fitTitle(box);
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
    fitTitle(box);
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
