// The checks of TANI, one function each. Every one only looks: requests to
// the service are the device list, the device status and the
// authentication, whose token is not kept; the restaurant database is opened
// and asked "SELECT 1"; the store is opened read-only; the scratch files of
// the folder and store checks are removed before the check ends.
#include "diagnosis.h"

#include "apppaths.h"
#include "exporterpaths.h"
#include "install.h"
#include "json/jsonreader.h"
#include "paycell/httptransport.h"
#include "paycell/service.h"
#include "restaurantdb.h"
#include "signature.h"
#include "startup/startup.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTimeZone>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace zelta::diagnosis {
namespace {

using settings::Key;

// The three builders leave the Finding's first field empty. They set only the verdict, the advice
// for the technician and the optional figures, such as a round-trip time or an address.
Finding pass(const QString &advice, const QString &figures = QString())
{
    return Finding{QString(), Verdict::Pass, advice, figures};
}
Finding warn(const QString &advice, const QString &figures = QString())
{
    return Finding{QString(), Verdict::Warn, advice, figures};
}
Finding fail(const QString &advice, const QString &figures = QString())
{
    return Finding{QString(), Verdict::Fail, advice, figures};
}

// Uses the file the settings were read from, or the default settings path in the application
// folder when they name none. Every check that derives a sibling file, such as the restaurant
// settings or the ticket file, therefore looks beside the same file.
QString settingsFileOf(const Environment &env)
{
    return env.settings.file().isEmpty() ? settingsFilePath(env.appFolder) : env.settings.file();
}

// Trims the service address and drops every trailing slash, because request paths are appended
// directly: "…/api//" becomes "…/api". An empty setting gives an empty base.
QString serviceBase(const Environment &env)
{
    QString base = env.settings.get(Key::ServiceAddress).trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// One request to the payment service, with the check's own short limit.
struct Asked
{
    paycell::http::Outcome outcome;
    // Milliseconds from just before the exchange to its return. It stays 0 when the call was
    // skipped because the service was already found silent.
    qint64 ms = 0;
};

Asked ask(const Environment &env, const paycell::Request &request)
{
    // The service found silent already: no second wait for it.
    if (*env.serviceSilent) {
        // The shortcut answers as a timeout, so callers give the advice they would give after a
        // real wait without spending env.requestTimeoutMs again.
        Asked silent;
        silent.outcome.failure = paycell::http::Outcome::Failure::TimedOut;
        return silent;
    }
    // Copies the request's headers into name/value pairs for the transport. The body is converted
    // to UTF-8, and a null body pointer is passed when the request carries none.
    QList<QPair<QByteArray, QByteArray>> headers;
    for (const paycell::Header &h : request.headers)
        headers.append({h.name, h.value});
    const QByteArray body = request.body ? request.body->toUtf8() : QByteArray();
    QElapsedTimer timer;
    timer.start();
    Asked asked;
    // TolerantMode accepts the joined address as typed. The limits are the check's own timeout and
    // the request's cap on answer size.
    asked.outcome =
        paycell::http::exchange(request.method, QUrl(serviceBase(env) + request.path, QUrl::TolerantMode), headers,
                                request.body ? &body : nullptr, env.requestTimeoutMs, request.maxAnswerBytes);
    asked.ms = timer.elapsed();
    return asked;
}

// Why no answer came, for a technician, with what to check.
QString noAnswerAdvice(const paycell::http::Outcome &outcome, int timeoutMs)
{
    using F = paycell::http::Outcome::Failure;
    // Each known failure kind maps to something a technician can check; any other kind falls
    // through to the generic text below.
    switch (outcome.failure) {
    case F::Tls:
        return QStringLiteral("Hizmetin sertifikası doğrulanamadı: adresin doğru olduğuna, araya giren bir vekil "
                              "sunucu (proxy) ya da virüs programı olmadığına ve bilgisayarın tarihinin doğru "
                              "olduğuna bakın.");
    case F::HostNotFound:
        return QStringLiteral("Hizmetin adresi bulunamadı: internet bağlantısına ve hizmet adresine "
                              "(Paycell_apiadresi) bakın.");
    case F::Refused:
        return QStringLiteral("Hizmet bağlantıyı reddetti: hizmet adresini ve güvenlik duvarını kontrol edin.");
    // The timeout is shown in whole seconds by integer division: 8000 ms gives 8, and 2500 ms
    // gives 2.
    case F::TimedOut:
        return QStringLiteral("Hizmet %1 saniye içinde cevap vermedi: internet bağlantısını kontrol edin; sürerse "
                              "Paycell'e hizmetin durumunu sorun.")
            .arg(timeoutMs / 1000);
    case F::BadAddress:
        return QStringLiteral("Hizmet adresi bir http ya da https adresi değil: KURULUM'da adresi düzeltin.");
    case F::Network:
        return QStringLiteral("Ağ bağlantısı yok: kabloyu ya da kablosuz bağlantıyı kontrol edin.");
    case F::Proxy:
        return QStringLiteral("Aradaki vekil sunucu (proxy) bağlantıyı geçirmedi: ağ yöneticisine sorun.");
    default:
        break;
    }
    // The transport's own failure text is cut to 200 characters so that one long message cannot
    // swamp the line.
    return QStringLiteral("Hizmetten cevap alınamadı (%1): internet bağlantısını kontrol edin.")
        .arg(outcome.failureText.left(200));
}

QString msFigure(qint64 ms)
{
    return QStringLiteral("gidiş-dönüş %1 ms").arg(ms);
}

// --- Mfd.dll ---------------------------------------------------------------

Finding settingsFileCheck(const Environment &env)
{
    // The order matters. A missing file fails first, then a file that checkSettingsFile rejects;
    // only a file that exists and passes that check reaches the permission test.
    const QString file = settings::resolveFileName(settingsFileOf(env));
    if (!QFileInfo::exists(file))
        return fail(QStringLiteral("%1 yok: programı KURULUM ile ayarlayın.").arg(QDir::toNativeSeparators(file)));
    if (const Status checked = startup::checkSettingsFile(file); !checked)
        return fail(checked.error()
                    + QStringLiteral(": dosyayı Not Defteri ile açıp [ayar] bölümünü düzeltin ya da KURULUM'u "
                                     "yeniden yapın."));
#ifdef Q_OS_UNIX
    // On Unix, any group or other read bit is enough to warn, because the file holds the Paycell
    // credentials. Windows builds skip this test.
    if (QFileInfo(file).permissions() & (QFile::ReadOther | QFile::ReadGroup))
        return warn(QStringLiteral("Mfd.dll başka kullanıcılarca okunabiliyor: Paycell bilgilerini korumak için "
                                   "dosyayı yalnız sahibinin okuyacağı hale getirin (chmod 600)."));
#endif
    return pass(QStringLiteral("Mfd.dll okunuyor."));
}

// --- The payment service ---------------------------------------------------

Finding serviceCheck(const Environment &env)
{
    const QString base = serviceBase(env);
    // StrictMode rejects malformed addresses. The address must be http or https and must name a
    // host; otherwise no request is sent at all.
    const QUrl url(base, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
        || url.host().isEmpty())
        return fail(QStringLiteral("Hizmet adresi \"%1\" bir http ya da https adresi değil: KURULUM'da adresi "
                                   "düzeltin ya da boş bırakın.")
                        .arg(base));
    // The device list is asked for without a token. Any HTTP answer, even a refusal, proves that
    // the address is reached and, for https, that the TLS exchange succeeded.
    const Asked asked = ask(env, paycell::deviceListRequest(QString()));
    // When no answer comes, the shared Environment flag marks the service silent, so later network
    // checks return at once instead of each waiting out the timeout.
    if (!asked.outcome.answered) {
        *env.serviceSilent = true;
        return fail(noAnswerAdvice(asked.outcome, env.requestTimeoutMs), base);
    }
    // The figures join the base, the round trip and the status, for example "…, gidiş-dönüş 140
    // ms, HTTP 401".
    const QString figures = QStringLiteral("%1, %2, HTTP %3").arg(base, msFigure(asked.ms)).arg(asked.outcome.status);
    if (url.scheme() == QLatin1String("http"))
        return warn(QStringLiteral("Hizmet cevap veriyor ama adres şifresiz (http): gerçek hizmet için https "
                                   "adresini kullanın."),
                    figures);
    return pass(QStringLiteral("Hizmet cevap veriyor, sertifikası geçerli."), figures);
}

paycell::Credentials credentialsOf(const Environment &env)
{
    return {env.settings.stored(Key::ApiKey), env.settings.stored(Key::SecretKey),
            env.settings.stored(Key::MerchantId)};
}

// A token from the credentials, not kept anywhere; "" when none came.
QString freshToken(const Environment &env, Asked *asked)
{
    *asked = ask(env, paycell::authenticationRequest(credentialsOf(env)));
    // An empty token comes back when there is no answer, a status other than 200, a body that is
    // not a JSON object, or an object without access_token. The caller tells these cases apart
    // through *asked.
    if (!asked->outcome.answered || asked->outcome.status != 200)
        return QString();
    const json::Value root = json::readDocument(QString::fromUtf8(asked->outcome.body)).value;
    return root.isObject() ? root.toObject().value(u"access_token").text() : QString();
}

Finding credentialsCheck(const Environment &env)
{
    const paycell::Credentials c = credentialsOf(env);
    // Collects every blank field before failing, so one message names them all, for example "Api
    // Key, Merchant_id girilmemiş". Values made only of whitespace count as blank.
    QStringList missing;
    if (c.apiKey.trimmed().isEmpty())
        missing << QStringLiteral("Api Key");
    if (c.secretKey.trimmed().isEmpty())
        missing << QStringLiteral("Secret Key");
    if (c.merchantId.trimmed().isEmpty())
        missing << QStringLiteral("Merchant_id");
    if (!missing.isEmpty())
        return fail(QStringLiteral("%1 girilmemiş: KURULUM'da Paycell'in verdiği bilgileri girin.")
                        .arg(missing.join(QStringLiteral(", "))));
    Asked asked;
    const QString token = freshToken(env, &asked);
    // An unreachable service only warns here, because the service address line already carries
    // that failure.
    if (!asked.outcome.answered)
        return warn(QStringLiteral("Denetlenemedi, hizmete ulaşılamadı: hizmet adresi satırına bakın."));
    // A 200 counts only when it holds a token. 400, 401 and 403 are read as rejected credentials,
    // and any other status, including a 200 without a token, warns as unexpected.
    if (asked.outcome.status == 200 && !token.isEmpty())
        return pass(QStringLiteral("Paycell bilgileri kabul edildi."), msFigure(asked.ms));
    if (asked.outcome.status == 400 || asked.outcome.status == 401 || asked.outcome.status == 403)
        return fail(QStringLiteral("Paycell bilgileri kabul edilmedi (HTTP %1): Api Key, Secret Key ve Merchant_id'yi "
                                   "Paycell'in verdiği gibi yeniden girin.")
                        .arg(asked.outcome.status));
    return warn(QStringLiteral("Hizmet yetkilendirmeye beklenmedik bir cevap verdi (HTTP %1): biraz sonra yeniden "
                               "deneyin; sürerse Paycell'e sorun.")
                    .arg(asked.outcome.status));
}

Finding tokenCheck(const Environment &env)
{
    // The expiry test runs first and needs no request, so a token that is due for renewal warns
    // with its expiry even if the service would still accept it.
    const QString token = env.settings.stored(Key::Token);
    const QString expiry = env.settings.stored(Key::TokenExpiry);
    if (token.trimmed().isEmpty())
        return fail(QStringLiteral("Token yok: KURULUM'da ya da ayarlarda BAĞLAN'a basın."));
    // The current time comes from env.nowUtc() and is turned into local time before
    // tokenNeedsRenewal compares it with the stored expiry.
    const QDateTime now = env.nowUtc().toLocalTime();
    const QString expiryFigure = expiry.isEmpty() ? QString() : QStringLiteral("son kullanma %1").arg(expiry);
    if (startup::tokenNeedsRenewal(expiry, now))
        return warn(QStringLiteral("Token'ın süresi dolmuş ya da dolmak üzere: ilk satışta kendiliğinden yenilenir; "
                                   "hemen yenilemek için BAĞLAN'a basın."),
                    expiryFigure);
    const Asked asked = ask(env, paycell::deviceListRequest(token));
    if (!asked.outcome.answered)
        return warn(QStringLiteral("Denetlenemedi, hizmete ulaşılamadı: hizmet adresi satırına bakın."), expiryFigure);
    // Only 401 and 403 count as a refusal of the stored token.
    if (asked.outcome.status == 401 || asked.outcome.status == 403)
        return warn(QStringLiteral("Hizmet kayıtlı token'ı kabul etmedi: ilk satışta yenilenir; hemen yenilemek "
                                   "için BAĞLAN'a basın."),
                    expiryFigure);
    return pass(QStringLiteral("Token geçerli."), expiryFigure);
}

// --- The device ------------------------------------------------------------

// The device list with a token that the service takes: the stored one, or
// one from the credentials (not kept).
Asked deviceList(const Environment &env, QString *token)
{
    *token = env.settings.stored(Key::Token);
    // The stored token is tried first. Only a 401 or 403 triggers one authentication with the
    // credentials and a second list request. If no fresh token comes, the first refusal is
    // returned and *token is left empty.
    Asked asked = ask(env, paycell::deviceListRequest(*token));
    if (asked.outcome.answered && (asked.outcome.status == 401 || asked.outcome.status == 403)) {
        Asked auth;
        *token = freshToken(env, &auth);
        if (!token->isEmpty())
            asked = ask(env, paycell::deviceListRequest(*token));
    }
    return asked;
}

Finding deviceStatusFinding(const Environment &env, const QString &token, const QString &serial)
{
    // A missing answer or a non-200 status only warns, because the device has already been found
    // active in the list.
    const Asked asked = ask(env, paycell::deviceStatusRequest(token, serial));
    if (!asked.outcome.answered || asked.outcome.status != 200)
        return warn(QStringLiteral("Cihaz %1 etkin; durumu alınamadı: cihazın açık ve internete bağlı olduğuna "
                                   "bakın.")
                        .arg(serial));
    const json::Value root = json::readDocument(QString::fromUtf8(asked.outcome.body)).value;
    const json::Object status = root.isObject() ? root.toObject() : json::Object();
    const json::Value online = status.value(u"online_status");
    const json::Value battery = status.value(u"batery_status");
    QStringList figures;
    // The battery figure is added only when it is present and not null. A value of 80 reads "pil
    // %80", with the percent sign leading as in Turkish.
    if (!battery.isEmpty() && !battery.isNull())
        figures << QStringLiteral("pil %%1").arg(battery.text());
    if (online.isBool())
        figures << (online.toBool() ? QStringLiteral("çevrimiçi") : QStringLiteral("çevrim dışı"));
    // Being offline is judged before the battery, so an offline device that also has a low battery
    // warns about being offline.
    if (online.isBool() && !online.toBool())
        return warn(QStringLiteral("Cihaz %1 çevrim dışı: cihazı açın ve internete bağlayın.").arg(serial),
                    figures.join(QStringLiteral(", ")));
    // A battery text that is not an integer skips the low-battery test. 14 warns and 15 passes.
    bool numeric = false;
    const int percent = battery.text().toInt(&numeric);
    if (numeric && percent < 15)
        return warn(QStringLiteral("Cihaz %1 pili azalmış: cihazı şarja takın.").arg(serial),
                    figures.join(QStringLiteral(", ")));
    return pass(QStringLiteral("Cihaz %1 etkin ve hazır.").arg(serial), figures.join(QStringLiteral(", ")));
}

Finding deviceCheck(const Environment &env)
{
    // The selected serial is trimmed, and each listed serial_no is trimmed too before the
    // comparison, so stray spaces on either side do not hide the device.
    const QString serial = env.settings.stored(Key::SerialNo).trimmed();
    if (serial.isEmpty())
        return fail(QStringLiteral("POS cihazı seçilmemiş: KURULUM'da cihazı seçin."));
    QString token;
    // deviceList hands back the token that the service accepted, and the status request reuses it.
    const Asked asked = deviceList(env, &token);
    if (!asked.outcome.answered)
        return warn(
            QStringLiteral("Cihaz %1 denetlenemedi, hizmete ulaşılamadı: hizmet adresi satırına bakın.").arg(serial));
    // A non-200 here includes the case where both the stored token and a fresh one were refused.
    if (asked.outcome.status != 200)
        return warn(QStringLiteral("Cihaz listesi alınamadı (HTTP %1): Paycell bilgileri ve token satırlarına bakın.")
                        .arg(asked.outcome.status));
    const json::Value root = json::readDocument(QString::fromUtf8(asked.outcome.body)).value;
    // A body that is not a JSON array is treated as an empty list, which ends in the "not in the
    // list" failure.
    const json::Array list = root.isArray() ? root.toArray() : json::Array();
    // The first device whose serial matches decides the result. Its status is compared with ACTIVE
    // case-insensitively, and an empty status is shown as "durumsuz".
    for (const json::Value &element : list.elements()) {
        const json::Object device = element.toObject();
        if (device.value(u"serial_no").text().trimmed() != serial)
            continue;
        const QString status = device.value(u"status").text();
        if (status.compare(QLatin1String("ACTIVE"), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("Seçili cihaz %1 Paycell'de %2 (etkin değil): etkin bir cihaz seçin ya da "
                                       "Paycell'den cihazı etkinleştirmesini isteyin.")
                            .arg(serial, status.isEmpty() ? QStringLiteral("durumsuz") : status));
        return deviceStatusFinding(env, token, serial);
    }
    return fail(QStringLiteral("Seçili cihaz %1 bu işyerinin cihaz listesinde yok: KURULUM'da listeden bir cihaz "
                               "seçin.")
                    .arg(serial));
}

// --- The restaurant program ------------------------------------------------

Finding restaurantSettingsCheck(const Environment &env)
{
    // The restaurant program's settings file is located from this program's own settings file. A
    // missing or unreadable file fails. A file without a connection string only warns, because a
    // local SQL Server is then tried.
    const QString file = exporter::restaurantSettingsFile(settingsFileOf(env));
    const QString shown = QDir::toNativeSeparators(file);
    QFile f(file);
    if (!f.exists())
        return fail(QStringLiteral("Restoran programının ayar dosyası %1 yok: KURULUM'da dosyanın yerini gösterin "
                                   "(restoranayardosyasi).")
                        .arg(shown));
    if (!f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Restoran programının ayar dosyası %1 okunamıyor (%2): dosyanın haklarına bakın.")
                        .arg(shown, f.errorString()));
    if (exporter::connectionTextOf(f.readAll()).isEmpty())
        return warn(QStringLiteral("%1 içinde bağlantı metni (ConnectionString) yok: yerel SQL Server'a "
                                   "bağlanılacak; restoran programının ayarına bakın.")
                        .arg(shown));
    return pass(QStringLiteral("Restoran programının ayar dosyası okunuyor, bağlantı metni bulundu."), shown);
}

exporter::ConnectionPlan restaurantPlan(const Environment &env)
{
    // Combines the connection text found in the restaurant settings file with the configured ODBC
    // driver into the plan that odbcCheck and restaurantDatabaseCheck both start from.
    const QString file = exporter::restaurantSettingsFile(settingsFileOf(env));
    return exporter::connectionPlan(exporter::findConnectionText(file), env.settings.get(Key::RestaurantOdbcDriver));
}

// The ODBC drivers installed on the machine, by name.
QStringList installedOdbcDrivers()
{
#ifdef Q_OS_WIN
    // On Windows, this registry key lists each installed driver by name, and childKeys reads those
    // names.
    const QSettings registry(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"),
                             QSettings::NativeFormat);
    return registry.childKeys();
#else
    QStringList names;
    // Elsewhere, both the system and the local odbcinst.ini are read, and unreadable files are
    // skipped. Every [section] header except [ODBC Drivers] and [ODBC] is taken as a driver name,
    // so a driver listed in both files appears twice.
    for (const QString &path : {QStringLiteral("/etc/odbcinst.ini"), QStringLiteral("/usr/local/etc/odbcinst.ini")}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QByteArray t = line.trimmed();
            if (t.startsWith('[') && t.endsWith(']') && t != "[ODBC Drivers]" && t != "[ODBC]")
                names << QString::fromUtf8(t.mid(1, t.size() - 2));
        }
    }
    return names;
#endif
}

Finding odbcCheck(const Environment &env)
{
    const exporter::ConnectionPlan plan = restaurantPlan(env);
    // Only a plan that uses Qt's QODBC driver needs the rest of this check. Any other driver
    // passes and is named in the advice.
    if (plan.driver != QLatin1String("QODBC"))
        return pass(QStringLiteral("Restoran veritabanı ODBC'siz açılıyor (%1).").arg(plan.driver));
    // Qt's own ODBC plugin is checked before the machine's driver list, because without the plugin
    // no installed driver can be used.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        return fail(QStringLiteral("Programın ODBC eklentisi (sqldrivers/qsqlodbc) eksik: programı yeniden kurun."));
    const QString driver = env.settings.get(Key::RestaurantOdbcDriver).trimmed();
    const QStringList installed = installedOdbcDrivers();
    // The configured name is trimmed and matched case-insensitively against the installed names.
    // On failure, the figures list what is installed so that the technician can copy a name into
    // the setting.
    const bool found = std::any_of(installed.cbegin(), installed.cend(),
                                   [&driver](const QString &n) { return n.compare(driver, Qt::CaseInsensitive) == 0; });
    if (!found)
        return fail(QStringLiteral("ODBC sürücüsü \"%1\" bu bilgisayarda kurulu değil: SQL Server'ın ODBC "
                                   "sürücüsünü kurun ya da kurulu olanı restoran_odbcsurucusu ayarına yazın.")
                        .arg(driver),
                    installed.isEmpty() ? QStringLiteral("kurulu sürücü yok")
                                        : QStringLiteral("kurulu: %1").arg(installed.join(QStringLiteral(", "))));
    return pass(QStringLiteral("ODBC sürücüsü \"%1\" kurulu.").arg(driver));
}

Finding restaurantDatabaseCheck(const Environment &env)
{
    // The plan's login timeout is changed to env.databaseLoginSeconds by replacing the exact
    // SQL_ATTR_LOGIN_TIMEOUT text. Options written any other way keep their own value.
    exporter::ConnectionPlan plan = restaurantPlan(env);
    // A short login: the whole diagnosis must end in time.
    plan.connectOptions.replace(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(exporter::LoginTimeoutSeconds),
                                QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(env.databaseLoginSeconds));
    // For a SQLite plan the file is checked first, because opening a missing file with QSQLITE
    // would create an empty one instead of failing.
    if (plan.driver == QLatin1String("QSQLITE") && !QFileInfo::exists(plan.databaseName))
        return fail(QStringLiteral("Restoran veritabanı %1 yok: restoran programının ayar dosyasındaki bağlantı "
                                   "metnine bakın.")
                        .arg(QDir::toNativeSeparators(plan.databaseName)));
    // The timer covers both the open and the SELECT 1, so the figure is the whole connection time.
    QElapsedTimer timer;
    timer.start();
    exporter::RestaurantDb db;
    // When the restaurant settings file is absent, the failure is prefixed with a note that a
    // local SQL Server was tried instead.
    const bool settingsFound = QFileInfo::exists(exporter::restaurantSettingsFile(settingsFileOf(env)));
    if (const Status opened = db.open(plan); !opened)
        return fail((settingsFound ? QString()
                                   : QStringLiteral("Restoran programının ayar dosyası bulunamadığından yerel SQL "
                                                    "Server denendi; "))
                    + opened.error()
                    + QStringLiteral(": SQL Server'ın çalıştığına, sunucu ve veritabanı adına, kullanıcı ve "
                                     "parolaya bakın."));
    const auto read = db.rows(QStringLiteral("SELECT 1"), {});
    const qint64 ms = timer.elapsed();
    // The connection is closed before the verdict is built, so it does not outlive the check.
    db.close();
    if (!read)
        return fail(QStringLiteral("Restoran veritabanı açıldı ama okunamadı: kullanıcının okuma hakkına bakın."),
                    plan.shownText);
    return pass(QStringLiteral("Restoran veritabanına bağlanıldı."), QStringLiteral("bağlantı %1 ms").arg(ms));
}

Finding ticketFolderCheck(const Environment &env)
{
    // The tests go from the folder to the file. The folder must exist and be readable, or the
    // check fails. The file may still be missing, which only warns. An existing file must be
    // readable.
    const QString file = exporter::ticketFile(settingsFileOf(env));
    const QFileInfo info(file);
    const QString folder = QDir::toNativeSeparators(info.absolutePath());
    if (!info.absoluteDir().exists())
        return fail(QStringLiteral("Fiş dosyasının klasörü %1 yok: KURULUM'da restoran programının fiş dosyasını "
                                   "yazdığı yeri gösterin (adisyondosyasi).")
                        .arg(folder));
    if (!QFileInfo(info.absolutePath()).isReadable())
        return fail(QStringLiteral("Fiş dosyasının klasörü %1 okunamıyor: kullanıcıya okuma hakkı verin.").arg(folder));
    if (!info.exists())
        return warn(QStringLiteral("Klasör var ama fiş dosyası %1 henüz yok: restoran programında bir fiş kapatıp "
                                   "yeniden bakın.")
                        .arg(QDir::toNativeSeparators(file)));
    if (!info.isReadable())
        return fail(QStringLiteral("Fiş dosyası %1 okunamıyor: kullanıcıya okuma hakkı verin.")
                        .arg(QDir::toNativeSeparators(file)));
    // The last write time, as dd.MM.yyyy HH:mm, shows whether the restaurant program is still
    // writing there.
    return pass(QStringLiteral("Fiş dosyası okunuyor."),
                QStringLiteral("son yazılma %1").arg(info.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"))));
}

// --- The application folder ------------------------------------------------

std::atomic<int> scratchCounter{0};

// Names look like ".tani-klasor-4120-3-0a1b2c3d.tmp": the kind, the process id, a count from
// scratchCounter and a random 32-bit value as 8 zero-padded hex digits. The count is shared with
// storeCheck's connection names.
QString scratchPath(const QString &folder, const char *kind)
{
    // Random besides the process and the count: a process id comes again
    // (Wine's are small), and a run killed halfway may have left its file.
    return QDir(folder).filePath(QStringLiteral(".tani-%1-%2-%3-%4.tmp")
                                     .arg(QLatin1String(kind))
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++scratchCounter)
                                     .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
}

// Writes `bytes` into a scratch file of `folder`, renames it and removes it;
// the failure says what went wrong.
Status scratchWrite(const QString &folder, qint64 bytes)
{
    const QString path = scratchPath(folder, "klasor");
    QFile f(path);
    // NewOnly refuses a file that already exists, so this check never writes into a file it did
    // not create.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(f.errorString());
    // Writes in 64 KiB blocks, with the last one cut to what is left. 256 KiB takes 4 full writes,
    // while 100 KiB takes one full write and one of 36 KiB. A write that returns zero or less
    // stops the loop.
    const QByteArray block(64 * 1024, 'x');
    bool written = true;
    for (qint64 left = bytes; left > 0 && written; left -= block.size())
        written = f.write(block.constData(), qMin<qint64>(left, block.size())) > 0;
    written = written && f.flush();
    // The error text is taken before close so that it describes the failed write or flush.
    const QString why = f.errorString();
    f.close();
    if (!written) {
        QFile::remove(path);
        return failure(why);
    }
    // Renaming to the same name plus "2" proves that the folder allows renames as well as new
    // files. On a failed rename the original file is removed; otherwise the renamed file is
    // removed next.
    const QString renamed = path + QLatin1String("2");
    if (!QFile::rename(path, renamed)) {
        QFile::remove(path);
        return failure(QStringLiteral("yeniden adlandırılamadı"));
    }
    // A file that cannot be removed is reported as its own failure, apart from writing and
    // renaming.
    if (!QFile::remove(renamed))
        return failure(QStringLiteral("silinemedi"));
    return {};
}

Finding folderRightsCheck(const Environment &env)
{
    const QString folder = QDir::toNativeSeparators(env.appFolder);
    // 256 KiB is written, enough to run into a nearly full disk as well as a missing write right.
    if (const Status written = scratchWrite(env.appFolder, 256 * 1024); !written)
        return fail(QStringLiteral("Program klasörü %1 yazılamıyor (%2): kullanıcıya klasörde yazma hakkı verin, "
                                   "disk doluysa yer açın.")
                        .arg(folder, written.error()));
    // Next, the settings file and the store must each open for read and write, but only if they
    // exist; a missing one is skipped.
    for (const QString &name : {settings::resolveFileName(settingsFileOf(env)),
                                QDir(env.appFolder).filePath(QString::fromLatin1(StoreFileName))}) {
        QFile f(name);
        // Opened for writing without writing a byte: only the right is asked.
        if (f.exists() && !f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
            return fail(QStringLiteral("%1 yazılamıyor (%2): dosyanın salt okunur olmadığına ve kullanıcının yazma "
                                       "hakkı olduğuna bakın.")
                            .arg(QDir::toNativeSeparators(name), f.errorString()));
    }
    return pass(QStringLiteral("Program klasörüne yazılabiliyor."), folder);
}

QString sizeText(qint64 bytes)
{
    // Sizes under 1024 MB show whole megabytes; larger ones show gigabytes with one decimal in
    // Turkish format. 1,610,612,736 bytes is 1536 MB and prints "1,5 GB", while 524,288,000 bytes
    // prints "500 MB".
    const double mb = double(bytes) / (1024.0 * 1024.0);
    return mb >= 1024 ? QStringLiteral("%1 GB").arg(QLocale(QLocale::Turkish).toString(mb / 1024.0, 'f', 1))
                      : QStringLiteral("%1 MB").arg(QLocale(QLocale::Turkish).toString(mb, 'f', 0));
}

Finding diskCheck(const Environment &env)
{
    const QStorageInfo storage(env.appFolder);
    if (!storage.isValid())
        return warn(QStringLiteral("Diskin boş alanı okunamadı."));
    const qint64 free = storage.bytesAvailable();
    const QString figures = QStringLiteral("boş %1").arg(sizeText(free));
    // The fail limit is tested before the warn limit, so free space below both limits fails.
    if (free < env.failFreeBytes)
        return fail(QStringLiteral("Disk dolu: satışlar yerel veritabanına yazılamaz; gereksiz dosyaları silip yer "
                                   "açın."),
                    figures);
    if (free < env.warnFreeBytes)
        return warn(QStringLiteral("Diskte az yer kaldı: gereksiz dosyaları silip yer açın."), figures);
    return pass(QStringLiteral("Diskte yeterli yer var."), figures);
}

Finding storeCheck(const Environment &env)
{
    // A missing store only warns, because the first receipt creates it.
    const QString path = QDir(env.appFolder).filePath(QString::fromLatin1(StoreFileName));
    if (!QFileInfo::exists(path))
        return warn(QStringLiteral("Yerel veritabanı Paycell.mdb henüz yok: ilk fişte oluşturulur."));
    // The connection name takes a fresh scratchCounter value, so repeated runs in one process do
    // not reuse a name.
    const QString name = QStringLiteral("zelta-tani-store-%1").arg(++scratchCounter);
    QString problem;
    QString figures;
    int unsent = 0;
    {
        // The inner braces end the QSqlDatabase and QSqlQuery objects before removeDatabase, which
        // Qt expects for a connection that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The read-only open keeps the check from changing the store. The busy timeout waits up to
        // 2000 ms while the file is locked.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        QSqlQuery q(db);
        if (!db.open())
            problem = QStringLiteral("açılamıyor (%1)").arg(db.lastError().text());
        else if (!q.exec(QStringLiteral("PRAGMA quick_check")) || !q.next())
            problem = QStringLiteral("okunamıyor (%1)").arg(q.lastError().text());
        else if (q.value(0).toString() != QLatin1String("ok"))
            problem = QStringLiteral("bozuk (%1)").arg(q.value(0).toString().left(200));
        else if (!q.exec(QStringLiteral(R"(SELECT "gonderildimi", count(*) FROM "%1" GROUP BY "gonderildimi")")
                             .arg(QLatin1String(store::schema::ReceiptsTable))))
            problem = QStringLiteral("fiş tablosu okunamıyor (%1)").arg(q.lastError().text());
        QStringList counts;
        // Rows are read only when no problem was found, and each adds "state: count", with an
        // empty state shown as "boş". Every state other than Sent, including the empty one, adds
        // to unsent.
        while (problem.isEmpty() && q.next()) {
            const QString state = q.value(0).toString();
            counts << QStringLiteral("%1: %2")
                          .arg(state.isEmpty() ? QStringLiteral("boş") : state)
                          .arg(q.value(1).toLongLong());
            if (state != QLatin1String(store::schema::sendstate::Sent))
                unsent += q.value(1).toInt();
        }
        figures = QStringLiteral("fişler %1")
                      .arg(counts.isEmpty() ? QStringLiteral("yok") : counts.join(QStringLiteral(", ")));
        // finish and close release the query and the connection before the scope ends.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!problem.isEmpty())
        return fail(QStringLiteral("Yerel veritabanı Paycell.mdb %1: DESTEK PAKETİ'ni hazırlayıp destek ekibine "
                                   "gönderin.")
                        .arg(problem));
    // After the read checks pass, 1 MiB is written to the application folder, which holds the
    // store, to prove the disk can take new sales.
    if (const Status written = scratchWrite(env.appFolder, 1024 * 1024); !written)
        return fail(QStringLiteral("Yerel veritabanının diskine yazılamıyor (%1): disk doluysa yer açın, klasörün "
                                   "yazma hakkına bakın.")
                        .arg(written.error()),
                    figures);
    // A sound, writable store still warns while any receipt is not marked Sent.
    if (unsent > 0)
        return warn(QStringLiteral("%1 satış gönderilmemiş ya da hatalı: BEKLEYEN SATIŞLAR'a bakın.").arg(unsent),
                    figures);
    return pass(QStringLiteral("Yerel veritabanı sağlam, yazılabiliyor."), figures);
}

// --- The clock -------------------------------------------------------------

// An HTTP date ("Mon, 14 Dec 2026 05:38:52 GMT"); invalid when it is none.
QDateTime httpDate(const QByteArray &value)
{
    // The C locale supplies the English day and month names that HTTP uses. The text is parsed as
    // a wall-clock time and then marked UTC without shifting it, as GMT requires. A value not in
    // exactly this form gives an invalid date.
    QDateTime when = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    when.setTimeZone(QTimeZone::utc());
    return when;
}

// "119 sn", "60 dk": how far, without the direction.
QString distance(qint64 seconds)
{
    const qint64 magnitude = std::llabs(seconds);
    // Under two minutes the distance is shown in seconds. From 120 up it is shown in minutes,
    // rounded to the nearest: 150 s gives (150+30)/60 = 3 dk, and 3600 s gives 60 dk.
    return magnitude < 120 ? QStringLiteral("%1 sn").arg(magnitude)
                           : QStringLiteral("%1 dk").arg((magnitude + 30) / 60);
}

// "+3 sn", "-60 dk": the machine's clock against the service's.
QString signedDistance(qint64 seconds)
{
    // Zero gets no sign and shows as "0 sn".
    return (seconds > 0 ? QStringLiteral("+") : seconds < 0 ? QStringLiteral("-") : QString()) + distance(seconds);
}

Finding clockCheck(const Environment &env)
{
    // The clock is read before the request. The device list is asked for without a token, and any
    // answer, even a refusal, may carry the Date header.
    const QDateTime before = env.nowUtc();
    const Asked asked = ask(env, paycell::deviceListRequest(QString()));
    if (!asked.outcome.answered)
        return warn(QStringLiteral("Saat denetlenemedi, hizmete ulaşılamadı: hizmet adresi satırına bakın."));
    QDateTime served;
    // If Date appears more than once, the last one wins. Header names are matched
    // case-insensitively.
    for (const auto &[name, value] : asked.outcome.headers) {
        if (name.compare("Date", Qt::CaseInsensitive) == 0)
            served = httpDate(value);
    }
    if (!served.isValid())
        return warn(QStringLiteral("Hizmet saatini bildirmedi: bilgisayarın saatini elle denetleyin."));
    // The answer was dated about halfway through the exchange; an HTTP date
    // has whole seconds.
    const QDateTime ours = before.addMSecs(asked.ms / 2);
    // ahead is our time minus the service's time. If ours is 12:00:03 and the service says
    // 12:00:00, secsTo gives -3, so ahead is +3, shown as "+3 sn" and read as "ileri".
    const qint64 ahead = ours.secsTo(served) * -1;
    const QString figures = QStringLiteral("fark %1").arg(signedDistance(ahead));
    const QString direction = ahead > 0 ? QStringLiteral("ileri") : QStringLiteral("geri");
    // More than 5 minutes off fails, and more than 60 seconds off warns; exactly 60 or 300 seconds
    // gets the milder verdict. Running 90 s ahead warns with "90 sn ileri".
    if (std::llabs(ahead) > 5 * 60)
        return fail(QStringLiteral("Bilgisayarın saati hizmetinkinden %1 %2: token ve satış saatleri yanlış olur; "
                                   "Windows'ta tarih, saat ve saat dilimini düzeltin (İnternet saati ile eşitleyin).")
                        .arg(distance(ahead), direction),
                    figures);
    if (std::llabs(ahead) > 60)
        return warn(QStringLiteral("Bilgisayarın saati hizmetinkinden %1 %2: saati İnternet saati ile eşitleyin.")
                        .arg(distance(ahead), direction),
                    figures);
    return pass(QStringLiteral("Bilgisayarın saati doğru."), figures);
}

// --- Updates ---------------------------------------------------------------

Finding updateCheck(const Environment &env)
{
    // Warnings from reading the trusted keys come first, then an empty key list. Only when there
    // are keys does the check fetch the signature file from the update address.
    const updater::TrustedKeys trusted = updater::trustedKeys(env.appFolder);
    const QList<QByteArray> *keys = &trusted.keys;
    if (!trusted.warnings.isEmpty())
        return warn(
            trusted.warnings.join(QStringLiteral("; "))
            + QStringLiteral(": güncelleme anahtarlarını kurulum programı yazar; kurulumu yeniden çalıştırın."));
    if (keys->isEmpty())
        return warn(QStringLiteral("Güvenilen bir güncelleme anahtarı yok: güncellemeler kurulamaz; "
                                   "resmi kurulum programını yeniden çalıştırın."));
    const QString address = updater::signatureAddress(env.appFolder);
    QElapsedTimer timer;
    timer.start();
    // The update server is asked directly rather than through ask, so a silent payment service
    // does not make this request skip. The answer is capped at SignatureFileLimit.
    const paycell::http::Outcome outcome = paycell::http::exchange(
        "GET", QUrl(address, QUrl::TolerantMode), {}, nullptr, env.requestTimeoutMs, updater::SignatureFileLimit);
    const QString figures = QStringLiteral("%1, %2 anahtar").arg(address).arg(keys->size());
    if (!outcome.answered)
        return warn(QStringLiteral("Güncelleme sunucusuna ulaşılamadı: satışlar etkilenmez; internet bağlantısına ve "
                                   "guncellemeadresi ayarına bakın."),
                    figures);
    if (outcome.status != 200)
        return warn(QStringLiteral("Güncelleme sunucusu imza dosyası vermedi (HTTP %1): guncellemeadresi ayarına "
                                   "bakın.")
                        .arg(outcome.status),
                    figures);
    // Only a signature file that readSignature accepts passes, and the figures then add the round
    // trip.
    if (!updater::readSignature(outcome.body))
        return warn(QStringLiteral("Güncelleme sunucusunun imza dosyası okunamadı: sunucunun adresine bakın."),
                    figures);
    return pass(QStringLiteral("Güncelleme sunucusu cevap veriyor, anahtar var."),
                figures + QStringLiteral(", ") + msFigure(timer.elapsed()));
}

} // namespace

namespace {
// The three restaurant check names are shared by allChecks and isRestaurantCheck, so the two agree
// only through these exact strings.
const QString RestaurantSettingsName = QStringLiteral("Restoran programının ayar dosyası");
const QString OdbcName = QStringLiteral("ODBC sürücüsü");
const QString RestaurantDatabaseName = QStringLiteral("Restoran veritabanı");
} // namespace

bool isRestaurantCheck(const QString &name)
{
    return name == RestaurantSettingsName || name == OdbcName || name == RestaurantDatabaseName;
}

// serviceCheck is listed ahead of every other check that calls ask. When the checks run in this
// order, a silent service is found once and the later checks skip their wait.
QList<Check> allChecks()
{
    return {
        {QStringLiteral("Ayar dosyası (Mfd.dll)"), settingsFileCheck},
        {QStringLiteral("Hizmet adresi ve sertifika"), serviceCheck},
        {QStringLiteral("Paycell bilgileri"), credentialsCheck},
        {QStringLiteral("Token"), tokenCheck},
        {QStringLiteral("POS cihazı"), deviceCheck},
        {RestaurantSettingsName, restaurantSettingsCheck},
        {OdbcName, odbcCheck},
        {RestaurantDatabaseName, restaurantDatabaseCheck, true},
        {QStringLiteral("Fiş dosyasının klasörü"), ticketFolderCheck},
        {QStringLiteral("Yerel veritabanı (Paycell.mdb)"), storeCheck, true},
        {QStringLiteral("Program klasörünün hakları"), folderRightsCheck},
        {QStringLiteral("Boş disk alanı"), diskCheck},
        {QStringLiteral("Saat"), clockCheck},
        {QStringLiteral("Güncelleme sunucusu ve anahtarı"), updateCheck},
    };
}

} // namespace zelta::diagnosis
