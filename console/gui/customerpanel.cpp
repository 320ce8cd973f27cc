/*
 * Builds the customer panel from its form and sends every button that carries an index property to
 * keyPressed. A mouse press on one of the four fields writes that field's number, 1 to 4, into the
 * hidden nereye box. keyPressed reads the box back to find where to type, so the keyboard types
 * nothing until a field has been clicked. The picture badge and KAPAT are passed on as signals.
 */
#include "customerpanel.h"

#include "ui_musteribilgileri.h"

#include <QMouseEvent>

namespace zelta::gui {
namespace {

// These keys have their own handling. Every other index appends the caption of the button
// vkCommand1_<index>.
enum Key { Clear = 36, Backspace = 48, Space = 49, Enter = 50 };

} // namespace

CustomerPanel::CustomerPanel(QWidget *parent) : QFrame(parent), ui(std::make_unique<Ui::musteribilgileri>())
{
    ui->setupUi(this);
    for (QLineEdit *field : {ui->adi, ui->telefonu, ui->maili, ui->adresi})
        field->installEventFilter(this);
    ui->Image2->installEventFilter(this);
    // Only buttons with a valid index property are wired. The index is captured by value, so each
    // click passes its own key number.
    for (QPushButton *button : findChildren<QPushButton *>()) {
        const QVariant index = button->property("index");
        if (index.isValid())
            connect(button, &QPushButton::clicked, this, [this, i = index.toInt()] { keyPressed(i); });
    }
    connect(ui->kapat2, &QPushButton::clicked, this, &CustomerPanel::closeRequested);
}

CustomerPanel::~CustomerPanel() = default;

QLineEdit *CustomerPanel::firstField() const
{
    return ui->adi;
}

QPushButton *CustomerPanel::key(int index) const
{
    return findChild<QPushButton *>(QStringLiteral("vkCommand1_%1").arg(index));
}

bool CustomerPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Only a click on a field makes it the target; the Tab key does not.
        const QList<QLineEdit *> fields{ui->adi, ui->telefonu, ui->maili, ui->adresi};
        const qsizetype i = fields.indexOf(qobject_cast<QLineEdit *>(watched));
        // The number is stored 1-based: a press on telefonu, at position 1 in the list, writes
        // "2", which targetField maps back to telefonu.
        if (i >= 0)
            ui->nereye->setText(QString::number(i + 1));
    } else if (event->type() == QEvent::MouseButtonRelease && watched == ui->Image2) {
        Q_EMIT pictureClicked();
    }
    // The event is passed on, not consumed, so the field still gets its press.
    return QFrame::eventFilter(watched, event);
}

QLineEdit *CustomerPanel::targetField() const
{
    const QString target = ui->nereye->text();
    if (target == QLatin1String("1"))
        return ui->adi;
    if (target == QLatin1String("2"))
        return ui->telefonu;
    if (target == QLatin1String("3"))
        return ui->maili;
    if (target == QLatin1String("4"))
        return ui->adresi;
    return nullptr;
}

void CustomerPanel::keyPressed(int index)
{
    QLineEdit *field = targetField();
    // Enter does nothing, and no key types before a field has been chosen.
    if (!field || index == Enter)
        return;
    field->setFocus();
    switch (index) {
    case Clear:
        field->clear();
        // Clear returns at once and skips the cursor move at the end.
        return;
    case Backspace:
        // On empty text nothing is chopped; otherwise one character is removed.
        field->setText(field->text().chopped(field->text().isEmpty() ? 0 : 1));
        break;
    case Space:
        field->setText(field->text() + QLatin1Char(' '));
        break;
    default:
        if (const QPushButton *k = key(index))
            field->setText(field->text() + k->text());
        break;
    }
    // Leaves the cursor at the end of the text, with no selection.
    field->end(false);
}

} // namespace zelta::gui
