#include "valueforms/textbounds.h"

#include "valueforms/outsidetext.h"
#include "valueforms/valueforms.h"

#include <climits>

namespace zelta::textbounds {

namespace {

const QString CutMark = QStringLiteral("… (kısaltıldı)");

// Where the line `maxLines` + 1 starts; -1 when the text has no more lines.
qsizetype startOfLine(const QString &text, int maxLines)
{
    qsizetype at = -1;
    for (int line = 0; line < maxLines; ++line) {
        at = text.indexOf(QLatin1Char('\n'), at + 1);
        if (at < 0)
            return -1;
    }
    return at;
}

} // namespace

bool exceeds(const QString &text, int maxLines, int maxCharacters)
{
    return text.size() > maxCharacters || startOfLine(text, maxLines) >= 0;
}

QString bounded(const QString &text, int maxLines, int maxCharacters)
{
    if (!exceeds(text, maxLines, maxCharacters))
        return text;
    QString kept = text;
    if (const qsizetype lineEnd = startOfLine(kept, maxLines); lineEnd >= 0)
        kept.truncate(lineEnd);
    const int room = qMax(0, maxCharacters - int(CutMark.size()) - 1);
    if (kept.size() > room)
        kept = valueforms::leadingCharacters(kept, room);
    // The mark on the last line kept, so that the line count holds.
    return kept + QLatin1Char(' ') + CutMark;
}

QString cellText(const QString &text)
{
    // Cut before it is looked at: a cell may be given a whole answer.
    return bounded(outsidetext::shown(bounded(text, INT_MAX, CellCharacters * 2), outsidetext::Lines::Single), 1,
                   CellCharacters);
}

QString labelText(const QString &text)
{
    return bounded(outsidetext::shown(bounded(text, INT_MAX, BoxCharacters * 2)), BoxLines, BoxCharacters);
}

QString noticeTitle(const QString &text)
{
    return bounded(outsidetext::shown(bounded(text, INT_MAX, TitleCharacters * 2), outsidetext::Lines::Single), 1,
                   TitleCharacters);
}

QString noticeReason(const QString &text)
{
    return bounded(outsidetext::shown(bounded(text, INT_MAX, NoticeCharacters * 2)), NoticeLines, NoticeCharacters);
}

QString toolTipText(const QString &text)
{
    return outsidetext::richTextEscaped(labelText(text));
}

} // namespace zelta::textbounds
