/*
 * Lets a test look inside a console box while the box's own event loop runs, and check whether a
 * label's text fits. whenBoxOpens polls every 20 ms for the active modal dialog named mesajkutusu,
 * hands it to the caller, then clicks the named button. textOverflow lays out each paragraph as
 * the label wraps it and reports the first line that is too wide, or a total height that is too
 * tall.
 */
#include "boxwatch.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

namespace zelta::testing {

void whenBoxOpens(const std::function<void(QDialog *)> &inspect, const QString &button)
{
    // The timer has no parent because the box's loop starts after this returns; once it finds a
    // box, it frees itself with deleteLater.
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, inspect, button] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->objectName() != QLatin1String("mesajkutusu"))
            return;
        // The timer is stopped before inspect runs, so each call handles exactly one box, the
        // first visible one.
        poll->stop();
        poll->deleteLater();
        inspect(box);
        QTest::mouseClick(box->findChild<QPushButton *>(button), Qt::LeftButton);
    });
    poll->start();
}

QString textOverflow(const QLabel *label)
{
    const QRect room = label->contentsRect();
    const QFontMetrics metrics(label->font());
    qreal height = 0;
    const QStringList paragraphs = label->text().split(QLatin1Char('\n'));
    for (const QString &paragraph : paragraphs) {
        // The label breaks lines between words, and inside a word only when
        // the word alone is wider than the line.
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(label->wordWrap() ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(room.width());
            // Half a pixel of slack absorbs fractional widths. With wrapping on, only a single
            // word wider than the label can exceed the width here.
            if (line.naturalTextWidth() > room.width() + 0.5)
                return QStringLiteral("\"%1\" is %2 px wide in a label of %3 px")
                    .arg(paragraph.mid(line.textStart(), line.textLength()))
                    .arg(line.naturalTextWidth())
                    .arg(room.width());
            height += metrics.lineSpacing();
        }
        layout.endLayout();
    }
    // The height is the line count times lineSpacing, and the leading plus one pixel may overflow.
    // For example, three lines at 17 px make 51 px, which fits a 50 px label with 0 leading.
    if (height > room.height() + metrics.leading() + 1)
        return QStringLiteral("%1 px of text in a label %2 px high: \"%3\"")
            .arg(height)
            .arg(room.height())
            .arg(label->text());
    return QString();
}

} // namespace zelta::testing
