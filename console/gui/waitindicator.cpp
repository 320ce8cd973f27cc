#include "waitindicator.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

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

QPushButton *WaitIndicator::button()
{
    if (!m_button) {
        m_button = new QPushButton(QStringLiteral("VAZGEÇ"), m_window);
        m_button->setObjectName(QStringLiteral("waitGiveUp"));
        m_button->setStyleSheet(QStringLiteral("QPushButton { font: bold 14pt \"Arial\"; padding: 6px 18px; }"));
        connect(m_button, &QPushButton::clicked, this, [this] {
            if (m_giveUp)
                m_giveUp();
        });
        m_button->hide();
    }
    return m_button;
}

QPushButton *WaitIndicator::giveUpButton() const
{
    return m_depth > 0 && m_button && m_button->isVisible() ? m_button.data() : nullptr;
}

QString WaitIndicator::shownText(qint64 seconds) const
{
    QString text = QString::fromUtf8(WaitText);
    if (seconds >= 0)
        text += QStringLiteral(" %1 sn").arg(seconds);
    if (!m_what.isEmpty())
        text += QLatin1Char('\n') + m_what;
    return text;
}

WaitIndicator::~WaitIndicator()
{
    if (m_depth > 0) {
        qApp->removeEventFilter(this);
        QApplication::restoreOverrideCursor();
    }
}

void WaitIndicator::begin(const QString &what, std::function<void()> giveUp)
{
    if (m_depth++ > 0)
        return;
    m_what = what;
    m_giveUp = std::move(giveUp);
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
    text->setText(shownText(-1));
    if (m_giveUp) {
        QPushButton *giveUpButton = button();
        if (giveUpButton->parentWidget() != host)
            giveUpButton->setParent(host);
        giveUpButton->setCursor(Qt::ArrowCursor);
    }
    place();
    text->show();
    text->raise();
    if (m_giveUp) {
        button()->show();
        button()->raise();
    }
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
    if (m_button) {
        m_button->hide();
        m_button->setParent(m_window);
    }
    m_giveUp = nullptr;
    m_what.clear();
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
    label()->setText(shownText(seconds));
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
    const QRect shown(QPoint((host->width() - size.width()) / 2, qMax(0, host->height() * 3 / 4 - size.height() / 2)),
                      size);
    text->setGeometry(shown);
    if (m_button && m_giveUp) {
        m_button->adjustSize();
        m_button->move((host->width() - m_button->width()) / 2,
                       qMin(host->height() - m_button->height(), shown.bottom() + 8));
    }
}

// VAZGEÇ alone takes input while a wait offers it: the mouse's presses and
// releases over it, on their way through the window to it.
bool WaitIndicator::forGiveUp(const QEvent *event) const
{
    if (!m_button || !m_button->isVisible() || !m_giveUp)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove: {
        const QPoint at = static_cast<const QMouseEvent *>(event)->globalPosition().toPoint();
        return m_button->rect().contains(m_button->mapFromGlobal(at));
    }
    default:
        return false;
    }
}

bool WaitIndicator::eventFilter(QObject *watched, QEvent *event)
{
    if (m_depth > 0 && isUserInput(event) && !forGiveUp(event))
        return true;
    return QObject::eventFilter(watched, event);
}

} // namespace zelta::gui
