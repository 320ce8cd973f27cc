#include "gonderrun.h"

#include "log/log.h"
#include "session/consolesession.h"
#include "synchronisation/devices.h"

namespace zelta::handover {

void reportUnattended(const QString &line)
{
    log::report(log::Level::Error, line);
}

GonderOutcome runGonder(ConsoleSession &session, const QDateTime &now)
{
    GonderOutcome out;
    // A settings file that cannot be read is named as such, rather than taken
    // for a till without credentials or device: nothing is asked of the
    // service with what could be read of it.
    if (const Status settings = startup::checkSettingsFile(session.settingsFile()); !settings) {
        // Also on standard error, as the reason of every exit "cannot run".
        out.unattended << settings.error();
        out.exit = startup::GonderExit::CannotRun;
        out.answerBox = settings.error();
        out.notice = FailureNotice{QStringLiteral("-"), settings.error(), QStringLiteral("AYAR DOSYASI OKUNAMADI")};
        return out;
    }
    out.fields = startup::loadSettingsFields(session.settingsFile());
    session.setToken(out.fields.token);
    const paycell::Credentials credentials{out.fields.apiKey, out.fields.secretKey, out.fields.merchantId};

    if (startup::tokenNeedsRenewal(out.fields.tokenExpiry, now)) {
        const paycell::AuthResult auth = session.authenticate(credentials);
        if (auth.attempted)
            out.answerBox = auth.answerBox;
        if (auth.tokenReceived) {
            out.fields.token = auth.token;
            out.fields.tokenExpiry = auth.expiry;
        }
    }

    // Without a device nothing is sent (the receipt stays unsent for a later
    // console), and the till sees why.
    if (out.fields.serialNo.isEmpty()) {
        out.answerBox = QStringLiteral("CİHAZ SEÇİNİZ");
        out.unattended << out.answerBox;
        out.exit = startup::GonderExit::NotHandedOver;
        out.notice = noDeviceNotice(session.appFolder());
        return out;
    }
    out.answerBox = out.device.emplace(sync::queryDeviceStatus(session, out.fields.serialNo)).answerBox;

    SendInputs inputs;
    inputs.serialText = out.fields.serialNo;
    inputs.branchCodeText = out.fields.branchCode;
    inputs.credentials = credentials;
    const SendResult &r = out.handover.emplace(sendLastSale(session, inputs));
    if (r.renewal && r.renewal->tokenReceived) {
        out.fields.token = r.renewal->token;
        out.fields.tokenExpiry = r.renewal->expiry;
    }
    if (const std::optional<QString> answer = answerBoxAfter(r))
        out.answerBox = *answer;
    if (const std::optional<FailureNotice> notice = failureNotice(session.appFolder(), r)) {
        out.exit = !r.storeError.isEmpty() && !r.sendLockTimedOut ? startup::GonderExit::CannotRun
                                                                  : startup::GonderExit::NotHandedOver;
        // The store that cannot be used is said on standard error too: a
        // technician's script sees the exit status and the reason together.
        if (out.exit == startup::GonderExit::CannotRun)
            out.unattended << QStringLiteral("%1: %2").arg(notice->title, notice->reason);
        out.notice = notice;
        return out;
    }
    out.nothingToSend = !r.endProgram;
    return out;
}

} // namespace zelta::handover
