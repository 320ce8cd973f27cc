/*
 * Backs the setup steps in two ways. It turns stored settings, plus facts about this session, into
 * a Progress that names the current step and whether setup may finish. It also carries out each
 * step's action. connectService checks and saves the address and credentials, then authenticates
 * through the session. listDevices refreshes the device mirror, asks the service for each device's
 * status, and turns both into DeviceRows that say whether and why a device can be chosen.
 * chooseDevice saves a selectable row, and checkRestaurant saves the restaurant settings path and
 * then runs only the restaurant checks of TANI.
 */
#include "setupsteps.h"

#include "apppaths.h"
#include "paycell/auth.h"
#include "paycell/service.h"
#include "session/consolesession.h"
#include "startup/startup.h"
#include "synchronisation/mirrors.h"

namespace zelta::setup {
namespace {

using settings::Key;

// A value of spaces only counts as empty.
bool filled(const QString &value)
{
    return !value.trimmed().isEmpty();
}

// No value means the step was not tried yet (Open); true means Done and false means Failed.
StepState stateOf(const std::optional<bool> &checked)
{
    return !checked ? StepState::Open : *checked ? StepState::Done : StepState::Failed;
}

} // namespace

// Only credentials, token and device are filled from the file. connected, restaurant and
// sampleSale keep the values they are declared with.
Facts Facts::of(const settings::Settings &settings)
{
    const startup::StoredSetup stored = startup::storedSetup(settings);
    Facts facts;
    facts.credentials = stored.credentials;
    facts.token = stored.token;
    facts.device = stored.device;
    return facts;
}

// For example, with credentials and token stored but no device and restaurant untried, the result
// is service Done, device Open and restaurant Open. The current step is Device and canFinish is
// false.
Progress progressOf(const Facts &facts)
{
    Progress p;
    // A BAĞLAN that failed fails the step, whatever token an earlier one left.
    p.service = facts.connected == false           ? StepState::Failed
                : facts.credentials && facts.token ? StepState::Done
                                                   : StepState::Open;
    // A device is chosen from the service's list: without a token there is
    // none to choose from, whatever the file holds.
    p.device = p.service == StepState::Done && facts.device ? StepState::Done : StepState::Open;
    p.restaurant = stateOf(facts.restaurant);
    p.sampleSale = stateOf(facts.sampleSale);
    p.canFinish = p.service == StepState::Done && p.device == StepState::Done && p.restaurant == StepState::Done;
    // The first step not Done becomes current. The sample sale never decides the current step or
    // canFinish.
    p.current = p.service != StepState::Done      ? Step::Service
                : p.device != StepState::Done     ? Step::Device
                : p.restaurant != StepState::Done ? Step::Restaurant
                                                  : Step::Finished;
    return p;
}

// Only what the file holds counts here; the restaurant step and the session's connection result
// play no part.
bool isSetUp(const settings::Settings &settings)
{
    const Facts facts = Facts::of(settings);
    return facts.credentials && facts.token && facts.device;
}

namespace {

// Why a device cannot be chosen; "" when it can.
QString whyNotSelectable(const DeviceRow &row)
{
    // The order decides the message: a missing serial comes first, then PASSIVE, then any status
    // other than ACTIVE (in any case). An empty status is shown as unknown.
    if (row.serial.isEmpty())
        return QStringLiteral("Seri numarası yok: Paycell'e sorun.");
    if (row.status.compare(QLatin1String("PASSIVE"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("PASİF: Paycell'de etkin değil, satış alamaz; Paycell'den etkinleştirilmesini isteyin.");
    if (row.status.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("Durumu %1: yalnız etkin (ACTIVE) bir cihaz seçilebilir.")
            .arg(row.status.isEmpty() ? QStringLiteral("bilinmiyor") : row.status);
    return QString();
}

// A device with no fetched status simply lacks online and battery text. Whether it can be chosen
// still rests on its serial and status alone.
DeviceRow deviceRowOf(const json::Object &device, const QHash<QString, json::Object> &statuses)
{
    DeviceRow row;
    row.serial = device.value(u"serial_no").text().trimmed();
    row.name = device.value(u"title").text();
    row.branchCode = device.value(u"branch_code").text();
    row.branch = device.value(u"branch_name").text();
    // The branch code stands in for the branch name when the list gives no name.
    if (row.branch.isEmpty())
        row.branch = row.branchCode;
    row.status = device.value(u"status").text();
    if (const auto found = statuses.constFind(row.serial); found != statuses.cend()) {
        const json::Value online = found->value(u"online_status");
        // Online text is set only for a boolean value. Battery is shown for a number or a
        // non-empty string, prefixed with "%".
        if (online.isBool())
            row.online = online.toBool() ? QStringLiteral("çevrimiçi") : QStringLiteral("çevrim dışı");
        const json::Value battery = found->value(u"batery_status");
        if (battery.isNumber() || (battery.isString() && !battery.text().isEmpty()))
            row.battery = QStringLiteral("%") + battery.text();
    }
    row.why = whyNotSelectable(row);
    row.selectable = row.why.isEmpty();
    return row;
}

} // namespace

QList<DeviceRow> deviceRows(const json::Array &list, const QHash<QString, json::Object> &statuses)
{
    QList<DeviceRow> rows;
    // Elements that are not objects are skipped, so there can be fewer rows than list elements.
    for (const json::Value &element : list.elements()) {
        if (element.isObject())
            rows.append(deviceRowOf(element.toObject(), statuses));
    }
    return rows;
}

Result<QString> connectService(ConsoleSession &session, const QString &address, const paycell::Credentials &credentials)
{
    // All three credentials are required after trimming; nothing is saved when any is blank.
    if (!filled(credentials.apiKey) || !filled(credentials.secretKey) || !filled(credentials.merchantId))
        return failure(
            QStringLiteral("Api Key, Secret Key ve Merchant_id'nin üçünü de Paycell'in verdiği gibi yazın."));
    QString shown = address.trimmed();
    while (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    if (!shown.isEmpty() && !shown.startsWith(QLatin1String("https://")) && !shown.startsWith(QLatin1String("http://")))
        return failure(QStringLiteral("Hizmet adresi https:// ile başlamalı (ya da boş bırakın: %1 kullanılır).")
                           .arg(settings::defaultOf(Key::ServiceAddress)));
    // The built-in address is not written: a later version's default holds.
    const bool builtIn = shown.isEmpty() || shown == settings::defaultOf(Key::ServiceAddress);
    // Settings are written before authenticating, so the new keys stay stored even when
    // authentication fails.
    const settings::Settings settings(session.settingsFile());
    if (const Status written = settings.set({{Key::ServiceAddress, builtIn ? QString() : shown},
                                             {Key::ApiKey, credentials.apiKey.trimmed()},
                                             {Key::SecretKey, credentials.secretKey.trimmed()},
                                             {Key::MerchantId, credentials.merchantId.trimmed()}});
        !written)
        return failure(QStringLiteral("AYARLAR KAYDEDİLEMEDİ: %1").arg(written.error()));
    // The client rereads the address just written, so the authentication below goes to it.
    session.client().reloadAddress();
    const paycell::AuthResult auth = session.authenticate(
        {credentials.apiKey.trimmed(), credentials.secretKey.trimmed(), credentials.merchantId.trimmed()});
    if (auth.tokenReceived)
        return QStringLiteral("BAĞLANDI: token alındı (son kullanma %1).").arg(auth.expiry);
    // Failures are sorted by the answer text. The no-connection text means the service could not
    // be reached, and a "HATA KODU" prefix means the credentials were refused. Anything else is
    // reported with its first 200 characters.
    if (auth.answerBox == QString::fromUtf8(paycell::NoConnectionText))
        return failure(QStringLiteral("Hizmete ulaşılamadı (%1): hizmet adresini ve internet bağlantısını kontrol "
                                      "edin; TANI ayrıntısını gösterir.")
                           .arg(session.client().baseAddress()));
    if (auth.answerBox.startsWith(QLatin1String("HATA KODU")))
        return failure(QStringLiteral("Paycell bilgileri kabul edilmedi (%1): Api Key, Secret Key ve Merchant_id'yi "
                                      "kontrol edip yeniden BAĞLAN'a basın.")
                           .arg(auth.answerBox));
    return failure(QStringLiteral("Token alınamadı (%1): hizmet adresinin Paycell'in adresi olduğunu kontrol edin.")
                       .arg(auth.answerBox.left(200)));
}

Result<QList<DeviceRow>> listDevices(ConsoleSession &session)
{
    // Without a listing there is nothing to enrich, so the refresh must succeed before any status
    // is asked.
    const sync::RefreshResult refresh = sync::refreshMirror(session, sync::devicesMirror());
    if (!refresh.listed)
        return failure(QStringLiteral("Cihaz listesi alınamadı (%1): önce BAĞLAN ile bağlanın; internet bağlantısını "
                                      "kontrol edin.")
                           .arg(refresh.answerBox.left(200)));
    QHash<QString, json::Object> statuses;
    // One status request is sent per non-blank serial, one after another. A failed request or a
    // non-object reply leaves that device without status instead of failing the list.
    for (const json::Value &element : refresh.items.elements()) {
        const QString serial = element.toObject().value(u"serial_no").text().trimmed();
        if (serial.isEmpty())
            continue;
        const paycell::Reply reply = session.client().send(paycell::deviceStatusRequest(session.token(), serial));
        if (!reply.ok())
            continue;
        const json::Value root = json::readDocument(reply.body).value;
        if (root.isObject())
            statuses.insert(serial, root.toObject());
    }
    return deviceRows(refresh.items, statuses);
}

Status chooseDevice(const QString &settingsFile, const DeviceRow &row)
{
    // An unselectable row is refused before anything is written. Serial and branch code are then
    // saved together in one call.
    if (!row.selectable)
        return failure(QStringLiteral("Cihaz %1 seçilemez: %2").arg(row.serial, row.why));
    if (const Status written =
            settings::Settings(settingsFile).set({{Key::SerialNo, row.serial}, {Key::BranchCode, row.branchCode}});
        !written)
        return failure(QStringLiteral("AYARLAR KAYDEDİLEMEDİ: %1").arg(written.error()));
    return {};
}

RestaurantCheck checkRestaurant(const QString &appFolder, const QString &restaurantFile)
{
    RestaurantCheck result;
    // The path is saved only when it is non-blank. If that write fails, one Fail finding is
    // returned and no check runs.
    if (filled(restaurantFile)) {
        if (const Status written = settings::Settings(settingsFilePath(appFolder))
                                       .set(Key::RestaurantSettingsFile, restaurantFile.trimmed());
            !written) {
            result.findings.append({QStringLiteral("Restoran programının ayar dosyası"), diagnosis::Verdict::Fail,
                                    QStringLiteral("AYARLAR KAYDEDİLEMEDİ: %1").arg(written.error()), QString()});
            return result;
        }
    }
    QList<diagnosis::Check> checks;
    // Only checks that isRestaurantCheck accepts are kept, in allChecks' order.
    for (const diagnosis::Check &check : diagnosis::allChecks()) {
        if (diagnosis::isRestaurantCheck(check.name))
            checks.append(check);
    }
    // The environment is read after the path was written, so the checks see the new restaurant
    // settings file.
    const diagnosis::Outcome outcome = diagnosis::runAll(checks, diagnosis::Environment::of(appFolder));
    result.findings = outcome.findings;
    result.passed = outcome.passed();
    return result;
}

} // namespace zelta::setup
