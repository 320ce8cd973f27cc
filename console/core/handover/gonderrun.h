#pragma once

#include "sendlastsale.h"
#include "startup/startup.h"
#include "synchronisation/devices.h"
#include "tillstate.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace zelta {
class ConsoleSession;
}

// Run mode "gonder" without the window: the exporter starts the console for
// one sale, and nobody is at it. Everything the run does (the settings, the
// token, the device, the hand-over) is done here, without a widget; the
// program builds its window only when the outcome needs a person: a notice
// when the sale did not reach the device, the window when there was nothing
// to send.
namespace zelta::handover {

struct GonderOutcome
{
    startup::GonderExit exit = startup::GonderExit::HandedOver;
    // The settings as the run read them (and the token it renewed), for the
    // window's fields when one is built.
    startup::SettingsFields fields;
    // Shown at the till: the sale did not reach the device.
    std::optional<FailureNotice> notice;
    // There was nothing to send: the window stays for the person at the till.
    bool nothingToSend = false;
    // The hand-over, when one ran.
    std::optional<SendResult> handover;
    // The answer box as the run left it, and the device's status when it
    // was asked.
    QString answerBox;
    std::optional<sync::DeviceStatus> device;
    // What a box would have said to a person at the console: the program's
    // main writes it out (standard error and the log).
    QStringList unattended;

    // A notice the settings ask not to show (uyarisuresi 0) needs nobody: it
    // is only logged (noticeLogLine).
    bool needsPerson() const { return (notice.has_value() && fields.noticeSeconds > 0) || nothingToSend; }
};

// The start sequence of run mode "gonder" and its hand-over, in the order
// the window runs them: a settings file that cannot be read stops it
// (CannotRun); an expired token is renewed; without a device nothing is sent
// (NotHandedOver); otherwise the newest unsent sale is handed over
// (sendLastSale).
GonderOutcome runGonder(ConsoleSession &session, const QDateTime &now);

// Writes out one line of GonderOutcome::unattended (or of the window's, for a
// run that ended in it): nobody is at the console, so these lines tell an
// installer why a receipt was not sent, on standard error and in the log.
void reportUnattended(const QString &line);

} // namespace zelta::handover
