#include "gonderrun.h"

#include "log/log.h"
#include "session/consolesession.h"
#include "store/store.h"
#include "synchronisation/devices.h"

namespace zelta::handover {

void reportUnattended(const QString &line)
{
    log::report(log::Level::Error, line);
}

namespace {

// The device's status, asked after the hand-over so that the sale never
// waits for it, within its own short time limit; recorded at `place`, where
// the run would have asked it before the hand-over. A status that did not
// come clears the labels; none is asked of a service that just let a
// request run out of time.
sync::DeviceStatus askDeviceStatus(ConsoleSession &session, const QString &serial, int place)
{
    paycell::PaycellClient &client = session.client();
    if (client.lastTimedOut()) {
        // A service that let the hand-over's request run out of time is not
        // asked again: the till waits for it once. Nothing is recorded.
        sync::DeviceStatus silent;
        silent.answerBox = QStringLiteral("Hata: cihaz durumu sorulmadı, ödeme servisi zamanında cevap vermedi");
        silent.battery = silent.version = silent.online = QString();
        return silent;
    }
    client.recordAt(place);
    sync::DeviceStatus status = sync::queryDeviceStatus(session, serial, client.statusTimeoutMs());
    client.recordAt(-1);
    return status;
}

GonderOutcome runSteps(ConsoleSession &session, const QDateTime &now);

} // namespace

GonderOutcome runGonder(ConsoleSession &session, const QDateTime &now)
{
    // The last-exchange record and the token go to the settings file once,
    // after the run's requests (a run killed before then leaves the file as
    // it was: the next run renews the token again).
    session.client().holdRecords();
    GonderOutcome out = runSteps(session, now);
    session.client().closeConnections();
    if (const Status written = session.client().writeHeldRecords(); !written)
        log::error(QStringLiteral("son istek kaydı ve erişim anahtarı ayar dosyasına yazılamadı: ") + written.error());
    return out;
}

namespace {

GonderOutcome runSteps(ConsoleSession &session, const QDateTime &now)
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
    const int statusPlace = session.client().reserveRecordPlace();

    SendInputs inputs;
    inputs.serialText = out.fields.serialNo;
    inputs.branchCodeText = out.fields.branchCode;
    inputs.credentials = credentials;
    std::optional<store::Store> store;
    const SendResult &r = out.handover.emplace(sendLastSale(session, inputs, &store));
    if (r.renewal && r.renewal->tokenReceived) {
        out.fields.token = r.renewal->token;
        out.fields.tokenExpiry = r.renewal->expiry;
    }
    out.answerBox = out.device.emplace(askDeviceStatus(session, out.fields.serialNo, statusPlace)).answerBox;
    if (const std::optional<QString> answer = answerBoxAfter(r))
        out.answerBox = *answer;
    if (const std::optional<FailureNotice> notice = failureNotice(session.appFolder(), r, store ? &*store : nullptr)) {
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

} // namespace

} // namespace zelta::handover
