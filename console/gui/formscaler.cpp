/*
 * Records each form's design once, then rewrites it from that record whenever the factor changes,
 * so repeated scaling never compounds rounding. The record holds child geometries, style sheets
 * and rich label texts. add walks the widget tree depth first. apply puts back the recorded text
 * at factor 1 and scales it otherwise. Entries whose widget has been destroyed are skipped through
 * their QPointer.
 */
#include "formscaler.h"

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>

#include <cmath>

namespace zelta::gui {

void FormScaler::add(QWidget *root)
{
    // The root's own style sheet is recorded, but its geometry is not.
    if (!root->styleSheet().isEmpty())
        m_sheets.append({root, root->styleSheet()});
    record(root);
}

void FormScaler::record(QWidget *parent)
{
    for (QObject *child : parent->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        // Skipping a widget also skips everything below it, since the recursion is never reached.
        if (!w || w->isWindow() || w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        m_placed.append({w, w->geometry()});
        if (!w->styleSheet().isEmpty())
            m_sheets.append({w, w->styleSheet()});
        // Only rich-text labels are recorded, as only their markup can carry pt sizes to rewrite.
        if (auto *label = qobject_cast<QLabel *>(w); label && label->textFormat() == Qt::RichText)
            m_richTexts.append({label, label->text()});
        record(w);
    }
}

QRect FormScaler::designGeometry(const QWidget *widget) const
{
    // A linear search; a widget that was never recorded gives a null QRect.
    for (const Placed &p : m_placed) {
        if (p.widget == widget)
            return p.design;
    }
    return {};
}

QRect FormScaler::scaled(const QRect &design, double factor)
{
    // Both edges are rounded, not the size, so that neighbours stay neighbours.
    const int left = int(std::lround(design.x() * factor));
    const int top = int(std::lround(design.y() * factor));
    const int right = int(std::lround((design.x() + design.width()) * factor));
    const int bottom = int(std::lround((design.y() + design.height()) * factor));
    // Example: x 10 and width 15 at factor 0.5 give left lround(5) = 5 and right lround(12.5) =
    // 13, so width 8. A neighbour at x 25 starts at lround(12.5) = 13, touching it exactly.
    return QRect(left, top, right - left, bottom - top);
}

QString FormScaler::scaledPointSizes(const QString &text, double factor)
{
    // Matches a whole or decimal number directly before "pt" at a word's end. For example, "9pt"
    // at factor 1.5 becomes "13.50pt"; the text between matches is copied unchanged.
    static const QRegularExpression pointSize(QStringLiteral("(\\d+(?:\\.\\d+)?)pt\\b"));
    QString out;
    qsizetype from = 0;
    for (auto it = pointSize.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += QString::number(m.captured(1).toDouble() * factor, 'f', 2) + QLatin1String("pt");
        from = m.capturedEnd();
    }
    out += QStringView(text).mid(from);
    return out;
}

void FormScaler::apply(double factor)
{
    // With the same factor there is nothing to redo; this also makes apply(1.0) on a fresh scaler
    // a no-op.
    if (factor == m_factor)
        return;
    m_factor = factor;
    for (const Styled &s : std::as_const(m_sheets)) {
        if (s.widget)
            s.widget->setStyleSheet(factor == 1.0 ? s.design : scaledPointSizes(s.design, factor));
    }
    for (const Lettered &l : std::as_const(m_richTexts)) {
        if (l.label)
            l.label->setText(factor == 1.0 ? l.design : scaledPointSizes(l.design, factor));
    }
    for (const Placed &p : std::as_const(m_placed)) {
        if (p.widget)
            p.widget->setGeometry(scaled(p.design, factor));
    }
}

} // namespace zelta::gui
