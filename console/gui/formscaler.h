#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>

class QLabel;
class QWidget;

namespace zelta::gui {

// Scales forms laid out in fixed positions (the console's forms keep the
// positions of their design) as a whole: every control's design geometry and
// every point size in the forms' style sheets and rich texts are multiplied by
// one factor, so that a form keeps its look on a screen smaller than its
// design. Factor 1 restores the design.
class FormScaler
{
public:
    // Records the design of the controls below `root` (not `root` itself,
    // whose size its owner sets): the widgets with an object name of their
    // own, below the root and below each other. Widgets that a control makes
    // for itself (a combo box's editor, a text box's scroll bars, names
    // beginning with "qt_") are laid out by that control and left alone.
    void add(QWidget *root);

    void apply(double factor);
    double factor() const { return m_factor; }

    // The design geometry recorded for `widget` (empty when not recorded).
    QRect designGeometry(const QWidget *widget) const;

    // `size` scaled the way apply() scales geometries.
    static QRect scaled(const QRect &design, double factor);
    // Every "<number>pt" in `text` multiplied by `factor`.
    static QString scaledPointSizes(const QString &text, double factor);

private:
    void record(QWidget *parent);

    struct Placed
    {
        QPointer<QWidget> widget;
        QRect design;
    };
    struct Styled
    {
        QPointer<QWidget> widget;
        QString design;
    };
    struct Lettered
    {
        QPointer<QLabel> label;
        QString design;
    };
    QList<Placed> m_placed;
    QList<Styled> m_sheets;
    QList<Lettered> m_richTexts;
    double m_factor = 1.0;
};

} // namespace zelta::gui
