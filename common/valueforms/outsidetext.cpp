#include "valueforms/outsidetext.h"

#include <QList>

namespace zelta::outsidetext {

namespace {

bool isBidiControl(char32_t c)
{
    // LRE, RLE, PDF, LRO, RLO; LRI, RLI, FSI, PDI. The marks LRM, RLM and
    // ALM change no order of their own and stay.
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineSeparator(char32_t c)
{
    return c == 0x2028 || c == 0x2029 || c == 0x85;
}

// The visible symbol of a C0 control or DEL (U+2400 … U+2421), of a C1
// control an open box.
QString visibleControl(char32_t c)
{
    if (c < 0x20) {
        return QString(QChar(char16_t(0x2400 + c)));
    }
    if (c == 0x7F) {
        return QStringLiteral("\u2421");
    }
    return QStringLiteral("\u2423");
}

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

} // namespace

QString shown(const QString &text, Lines lines)
{
    QString out;
    out.reserve(text.size());
    const auto ucs4 = text.toUcs4();
    for (const char32_t c : ucs4) {
        if (isBidiControl(c)) {
            continue;
        }
        const bool lineBreak = c == '\n' || c == '\r' || isLineSeparator(c);
        if (lineBreak) {
            if (lines == Lines::Single) {
                out += QStringLiteral("\u23CE");
            } else if (c != '\r') {
                out += QLatin1Char('\n');
            }
            continue;
        }
        if (c == '\t') {
            out += QLatin1Char(' ');
        } else if (isControl(c)) {
            out += visibleControl(c);
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

QString richTextEscaped(const QString &text, Lines lines)
{
    QString escaped = shown(text, lines).toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    // "<qt>" makes the whole text rich, so that no later guess of the widget
    // treats the escaped entities as plain characters.
    return QStringLiteral("<qt>") + escaped + QStringLiteral("</qt>");
}

QString logged(const QString &text)
{
    QString out;
    out.reserve(text.size());
    const auto ucs4 = text.toUcs4();
    for (const char32_t c : ucs4) {
        if (c == '\\') {
            out += QStringLiteral("\\\\");
        } else if (c == '\n') {
            out += QStringLiteral("\\n");
        } else if (c == '\r') {
            out += QStringLiteral("\\r");
        } else if (c == '\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x100 && isControl(c)) {
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else if (isBidiControl(c) || isLineSeparator(c) || c == 0xFEFF) {
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    return out;
}

} // namespace zelta::outsidetext
