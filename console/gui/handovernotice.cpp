/*
 * Builds the failure notice as a frameless tool window holding bold, wrapped, plain-text lines and
 * a button that is shown only when the pending list holds the sale. showAtCorner sizes it to its
 * text within the screen, places it at the bottom right and starts a single-shot close timer. The
 * timer, a tap and the button all end in close(). closeEvent then emits closed once, with whether
 * the button caused it.
 */
#include "handovernotice.h"

#include "valueforms/textbounds.h"
#include "valueforms/outsidetext.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace zelta::gui {

namespace {

// The fixed width the labels wrap to; showAtCorner derives each label's height from it.
constexpr int NoticeWidth = 460;
// The gap kept from the screen's edges; it is taken off the maximum size on each side too.
constexpr int ScreenMargin = 16;

// Plain text, so that outside words never render as markup. Word wrap lets showAtCorner give each
// line its wrapped height.
QLabel *line(const QString &name, const QString &text, int pointSize, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

HandoverNotice::HandoverNotice(const handover::FailureNotice &notice, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("satisuyarisi"));
    setWindowTitle(notice.title);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // Its own colours: white on dark red reads at a glance over any window.
    setStyleSheet(QStringLiteral("QWidget#satisuyarisi { background-color: rgb(150, 0, 0); border: 2px solid "
                                 "rgb(255, 255, 255); }"
                                 "QLabel { color: white; }"
                                 "QPushButton { color: black; background-color: rgb(255, 176, 64); "
                                 "border: 1px solid rgb(40, 40, 40); border-radius: 4px; padding: 6px; }"));
    // A plain QWidget paints its style sheet's background and border only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    // The texts may come from outside (the service's reason, a ticket file's
    // id): shown plain and bounded, so that the notice stays small.
    layout->addWidget(line(QStringLiteral("uyaribaslik"), textbounds::noticeTitle(notice.title), 14, this));
    // Which sale and when: the cashier may read it minutes later.
    const QString when = notice.at.toString(QStringLiteral("HH:mm"));
    layout->addWidget(
        line(QStringLiteral("uyarisiparis"),
             notice.orderCode.isEmpty()
                 ? QStringLiteral("Saat: ") + when
                 : QStringLiteral("Sipariş: %1 · Saat: %2").arg(textbounds::noticeTitle(notice.orderCode), when),
             12, this));
    // An amount of "-" means there is none to show, so the amount line is left out.
    if (notice.amount != QLatin1String("-"))
        layout->addWidget(line(QStringLiteral("uyaritutar"),
                               QStringLiteral("Tutar: ") + textbounds::noticeTitle(notice.amount), 14, this));
    layout->addWidget(line(QStringLiteral("uyarisebep"), textbounds::noticeReason(notice.reason), 10, this));
    if (!notice.advice.isEmpty())
        layout->addWidget(line(QStringLiteral("uyarineyapmali"), textbounds::noticeReason(notice.advice), 11, this));
    auto *pending = new QPushButton(QStringLiteral("BEKLEYEN SATIŞLAR"), this);
    // The button is always made, but hidden when the pending list does not hold this sale.
    pending->setVisible(notice.pendingListHoldsIt);
    pending->setObjectName(QStringLiteral("uyaribekleyen"));
    pending->setFocusPolicy(Qt::NoFocus);
    QFont font = pending->font();
    font.setPointSize(12);
    font.setBold(true);
    pending->setFont(font);
    layout->addWidget(pending);
    connect(pending, &QPushButton::clicked, this, [this] {
        // The flag is set before close() so that closeEvent reports the button as the cause.
        m_toPendingSales = true;
        close();
    });

    m_timer.setSingleShot(true);
    // A timeout closes the notice the same way a tap does, so closed(false) follows.
    connect(&m_timer, &QTimer::timeout, this, &QWidget::close);
    setFixedWidth(NoticeWidth);
}

void HandoverNotice::showAtCorner(int closeAfterMs)
{
    // Each line as tall as its wrapped text: a long reason is never cut.
    const QMargins margins = layout()->contentsMargins();
    const int textWidth = NoticeWidth - margins.left() - margins.right();
    // Each label gets the height its text needs when wrapped to 428 pixels (460 less the margins
    // of 16 and 16).
    for (QLabel *label : findChildren<QLabel *>())
        label->setMinimumHeight(label->heightForWidth(textWidth));
    // The window is sized once to learn its natural height, then capped to the screen, then sized
    // again so that the cap takes effect.
    adjustSize();
    // The screen used is the parent's, or else the primary one; with no screen at all, the notice
    // keeps its natural size and position.
    const QScreen *screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) // never taller or wider than the screen, whatever it shows
        setMaximumSize(screen->availableGeometry().size() - QSize(2 * ScreenMargin, 2 * ScreenMargin));
    adjustSize();
    if (screen) {
        const QRect room = screen->availableGeometry();
        // The right and bottom edges sit ScreenMargin in from the free area, but the window never
        // goes past its left or top edge.
        move(std::max(room.left(), room.right() - width() - ScreenMargin),
             std::max(room.top(), room.bottom() - height() - ScreenMargin));
    }
    show();
    // The timer starts only once the notice is shown, so the time counts from display.
    m_timer.start(closeAfterMs);
}

void HandoverNotice::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    close(); // a tap outside the button: seen
}

void HandoverNotice::closeEvent(QCloseEvent *event)
{
    // Stopping the timer here means a notice closed by a tap or the button is not closed again
    // when the time runs out.
    m_timer.stop();
    QWidget::closeEvent(event);
    // closed is emitted once only, even if close events arrive again.
    if (!m_closed) {
        m_closed = true;
        Q_EMIT closed(m_toPendingSales);
    }
}

} // namespace zelta::gui
