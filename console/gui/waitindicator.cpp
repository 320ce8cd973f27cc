#include "waitindicator.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace zelta::gui {
namespace {

// The events a person makes. Everything else (painting, timers, the socket's
// events, closing the window) goes on during a wait.
bool isUserInput(const QEvent *event)
{
    if (event->isInputEvent())
        return true; // mouse, keys, wheel, touch, tablet, context menu, hover
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

const char WaitIndicator::WaitText[] = "Bekleniyor…";

WaitIndicator::WaitIndicator(QWidget *window) : QObject(window), m_window(window)
{
    m_ticker.setInterval(1000);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, &WaitIndicator::tick);
}

QLabel *WaitIndicator::label()
{
    if (!m_label) {
        m_label = new QLabel(m_window);
        m_label->setObjectName(QStringLiteral("waitText"));
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setStyleSheet(QStringLiteral("QLabel { color: white; background-color: rgba(24, 24, 24, 225);"
                                              " border: 2px solid rgb(255, 213, 74); border-radius: 6px;"
                                              " font: bold 16pt \"Arial\"; padding: 10px 24px; }"));
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_label->hide();
    }
    return m_label;
}

WaitIndicator::~WaitIndicator()
{
    if (m_depth > 0) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
}

void WaitIndicator::begin()
{
    if (m_depth++ > 0)
        return;
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_clock.start();
    // Shown where the person looks: on the dialog that is open, if any.
    QWidget *host = QApplication::activeModalWidget();
    if (!host || !host->isVisible() || !host->parentWidget() || host->parentWidget()->window() != m_window)
        host = m_window;
    QLabel *text = label();
    if (text->parentWidget() != host)
        text->setParent(host);
    text->setText(QString::fromUtf8(WaitText));
    place();
    text->show();
    text->raise();
    m_ticker.start();
}

void WaitIndicator::end()
{
    if (m_depth == 0)
        return;
    if (m_depth == 1) {
        // What the platform held back during the wait arrives now and is
        // discarded with the rest.
        QCoreApplication::processEvents();
    }
    if (--m_depth > 0)
        return;
    m_ticker.stop();
    label()->hide();
    label()->setParent(m_window); // a dialog may go, the window stays
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
}

QString WaitIndicator::text() const
{
    return m_depth > 0 && m_label ? m_label->text() : QString();
}

void WaitIndicator::tick()
{
    const qint64 seconds = (m_clock.elapsed() + 500) / 1000;
    label()->setText(QString::fromUtf8(WaitText) + QStringLiteral(" %1 sn").arg(seconds));
    place();
}

void WaitIndicator::place()
{
    QLabel *text = label();
    const QWidget *host = text->parentWidget();
    text->adjustSize();
    const QSize size = text->size().boundedTo(host->size());
    // Centred across, three quarters down: the grey panel's caption, which
    // the start shows at the same moment, stays readable above it.
    text->setGeometry(
        QRect(QPoint((host->width() - size.width()) / 2, qMax(0, host->height() * 3 / 4 - size.height() / 2)), size));
}

bool WaitIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if (m_depth > 0 && isUserInput(event))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace zelta::gui
