#include "messages.h"

#include "valueforms/outsidetext.h"
#include "valueforms/textbounds.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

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

FolderHandler &folderHandler()
{
    static FolderHandler h;
    return h;
}

// Room kept between the box and the screen's edges, and for the box's frame.
constexpr int ScreenMargin = 40;
// What a title bar takes beside its title (icon and buttons).
constexpr int TitleBarExtra = 120;

QLabel *textLabel(const QString &name, const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The widest line of `label`'s text, unwrapped, in its font.
int naturalWidth(const QLabel *label)
{
    int widest = 0;
    const QStringList lines = label->text().split(QLatin1Char('\n'));
    for (const QString &line : lines)
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    return widest + 2;
}

// A box: the text, the figures large on lines of their own, the question,
// and the buttons, as wide as the widest of them needs within the screen.
class MessageDialog : public QDialog
{
public:
    MessageDialog(QWidget *parent, const QString &text, const QStringList &figures, const QString &question,
                  const QString &warning = QString(), const QStringList &steps = {})
        : QDialog(parent ? parent->window() : nullptr)
    {
        setObjectName(QStringLiteral("mesajkutusu"));
        setWindowTitle(parent ? parent->window()->windowTitle() : QString());
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 18, 20, 14);
        layout->setSpacing(10);
        // The text at a size read without leaning in, the figures larger.
        QFont readable = font();
        readable.setPointSizeF(std::max(11.0, font().pointSizeF()));
        if (!warning.isEmpty()) {
            // Said first, in red on the box's own background.
            QLabel *label = textLabel(QStringLiteral("uyarimetni"), warning, this);
            QFont bold = readable;
            bold.setBold(true);
            label->setFont(bold);
            QPalette red = label->palette();
            red.setColor(QPalette::WindowText, QColor(176, 0, 0));
            label->setPalette(red);
            m_labels << label;
        }
        // A text that may hold an answer of the service: shown plain, and a
        // long one (a whole stored answer) in a scrolling view, never in a
        // box taller than the screen.
        const QString shownText = outsidetext::shown(text);
        const qsizetype scrollingAt = m_labels.size(); // after the warning, where the text stands
        if (textbounds::exceeds(shownText, textbounds::BoxLines, textbounds::BoxCharacters)) {
            m_scrolling = new QPlainTextEdit(this);
            m_scrolling->setObjectName(QStringLiteral("metin"));
            m_scrolling->setReadOnly(true);
            m_scrolling->setFont(readable);
            m_scrolling->setPlainText(textbounds::bounded(shownText, INT_MAX, textbounds::ScrollingCharacters));
        } else {
            m_labels << textLabel(QStringLiteral("metin"), shownText, this);
            m_labels.last()->setFont(readable);
        }
        if (!steps.isEmpty()) {
            m_labels << textLabel(QStringLiteral("adimlar"), steps.join(QLatin1Char('\n')), this);
            m_labels.last()->setFont(readable);
        }
        QFont large = font();
        large.setPointSizeF(std::max(14.0, font().pointSizeF() * 1.5));
        large.setBold(true);
        for (const QString &figure : figures) {
            QLabel *label =
                textLabel(QStringLiteral("rakam"),
                          textbounds::bounded(outsidetext::shown(figure), 2, textbounds::TitleCharacters * 2), this);
            label->setFont(large);
            m_labels << label;
        }
        if (!question.isEmpty()) {
            m_labels << textLabel(QStringLiteral("soru"), question, this);
            m_labels.last()->setFont(readable);
        }
        for (qsizetype i = 0; i < m_labels.size(); ++i) {
            if (m_scrolling && i == scrollingAt)
                layout->addWidget(m_scrolling);
            layout->addWidget(m_labels.at(i));
        }
        if (m_scrolling && scrollingAt == m_labels.size())
            layout->addWidget(m_scrolling);
        // The buttons in one fixed order in every box, whatever the style's
        // custom: EVET, then HAYIR (or TAMAM) at the right edge.
        m_buttons = new QWidget(this);
        auto *row = new QHBoxLayout(m_buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addStretch(1);
        layout->addSpacing(6);
        layout->addWidget(m_buttons);
    }

    QPushButton *addButton(const QString &name, const QString &text)
    {
        auto *button = new QPushButton(text, m_buttons);
        button->setObjectName(name);
        button->setMinimumHeight(36);
        button->setMinimumWidth(100);
        button->setAutoDefault(false);
        m_buttons->layout()->addWidget(button);
        return button;
    }

    // Fixes the labels' width to what the text needs, between the title's
    // width and the screen's, so that each wraps only where it must.
    void fitToText()
    {
        const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        const QSize room = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        const int available = room.width();
        const QMargins margins = layout()->contentsMargins();
        const int most = available - 2 * ScreenMargin - margins.left() - margins.right();
        // Whatever it holds, the box stays inside the screen.
        setMaximumSize(room - QSize(2 * ScreenMargin, 2 * ScreenMargin));
        if (m_scrolling) {
            // As wide as the screen allows, as tall as leaves room for the
            // rest of the box; the view scrolls what is more.
            m_scrolling->setFixedSize(most,
                                      std::max(120, room.height() - 2 * ScreenMargin - TitleBarExtra - margins.top()
                                                        - margins.bottom() - m_buttons->sizeHint().height() - 80));
        }
        int width = fontMetrics().horizontalAdvance(windowTitle()) + TitleBarExtra - margins.left() - margins.right();
        width = std::max(width, m_buttons->sizeHint().width());
        for (const QLabel *label : std::as_const(m_labels))
            width = std::max(width, naturalWidth(label));
        width = std::min(width, most);
        for (QLabel *label : std::as_const(m_labels)) {
            label->setFixedWidth(width);
            label->setMinimumHeight(label->heightForWidth(width));
        }
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        adjustSize();
    }

private:
    QList<QLabel *> m_labels;
    QPlainTextEdit *m_scrolling = nullptr; // a long text, instead of its label
    QWidget *m_buttons = nullptr;
};

} // namespace

void showMessage(QWidget *parent, const QString &text)
{
    if (handler()) {
        handler()(parent, text);
        return;
    }
    // The box takes the title of the window it belongs to, and its colours
    // from the style: the forms' colours are set on the forms alone.
    MessageDialog box(parent, text, {}, QString());
    QPushButton *ok = box.addButton(QStringLiteral("tamam"), QStringLiteral("TAMAM"));
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    ok->setDefault(true);
    box.fitToText();
    box.exec();
}

bool confirm(QWidget *parent, const handover::Confirmation &question)
{
    if (confirmHandler()) {
        const bool yes = confirmHandler()(parent, question.plainText());
        return yes && question.canConfirm; // a box without EVET cannot be answered yes
    }
    MessageDialog box(parent, question.lead, question.figures, question.question, question.warning, question.steps);
    QPushButton *yes = box.addButton(QStringLiteral("evet"), QStringLiteral("EVET"));
    QPushButton *no = box.addButton(QStringLiteral("hayir"), QStringLiteral("HAYIR"));
    if (!question.canConfirm) {
        // Nothing may go out: no EVET, and HAYIR stays where it always is.
        QSizePolicy keep = yes->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        yes->setSizePolicy(keep);
        yes->setEnabled(false);
        yes->hide();
    }
    QObject::connect(yes, &QPushButton::clicked, &box, &QDialog::accept);
    QObject::connect(no, &QPushButton::clicked, &box, &QDialog::reject);
    // HAYIR is what Enter, Esc and closing the box answer.
    no->setDefault(true);
    no->setFocus();
    box.fitToText();
    return box.exec() == QDialog::Accepted;
}

void setConfirmHandler(ConfirmHandler h)
{
    confirmHandler() = std::move(h);
}

QString chooseFolder(QWidget *parent, const QString &title, const QString &start)
{
    if (folderHandler())
        return folderHandler()(parent, title);
    return QFileDialog::getExistingDirectory(parent, title, start);
}

void setFolderHandler(FolderHandler h)
{
    folderHandler() = std::move(h);
}

void setMessageHandler(MessageHandler h)
{
    handler() = std::move(h);
}

} // namespace zelta::gui
