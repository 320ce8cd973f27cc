#pragma once

#include "diagnosis.h"
#include "json/jsonreader.h"
#include "paycell/service.h"
#include "result.h"
#include "settings/settings.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace zelta {
class ConsoleSession;
}

// KURULUM, the guided first start: its steps, what each needs to be done, and
// the actions behind its buttons. Decided here, without widgets; the dialog
// only shows it.
namespace zelta::setup {

enum class Step {
    Service,    // the service's address and the three credentials, then BAĞLAN (a token)
    Device,     // the POS device, chosen from the merchant's list
    Restaurant, // the restaurant program's settings file, and its database reached
    SampleSale, // optional: a sample sale sent to the device
    Finished,   // KURULUM TAMAM
};

enum class StepState { Open, Done, Failed };

// What is known of a till: from its settings file, and from the live checks
// made in this run of KURULUM (nothing when not made yet).
struct Facts
{
    bool credentials = false;       // api key, secret key and merchant id stored
    bool token = false;             // a token stored
    bool device = false;            // a device chosen
    std::optional<bool> connected;  // BAĞLAN in this run: whether it got a token
    std::optional<bool> restaurant; // the restaurant's settings file and database checked
    std::optional<bool> sampleSale; // a sample sale sent, and whether it reached the device

    // The settings part of the facts, from the file as it is now.
    static Facts of(const settings::Settings &settings);
};

struct Progress
{
    StepState service = StepState::Open;
    StepState device = StepState::Open;
    StepState restaurant = StepState::Open;
    StepState sampleSale = StepState::Open;
    Step current = Step::Service; // the first step not done (the sample sale is skipped over)
    bool canFinish = false;       // KURULUM TAMAM may be pressed: every step but the sample sale done
};

Progress progressOf(const Facts &facts);

// Whether a till is set up: its credentials, token and device are stored. A
// console that is not opens on KURULUM.
bool isSetUp(const settings::Settings &settings);

// One row of the device table.
struct DeviceRow
{
    QString serial;
    QString name;
    QString branch; // the branch's name, or its code when it has none
    QString branchCode;
    QString status;  // as the service says it (ACTIVE, PASSIVE, …)
    QString online;  // "çevrimiçi", "çevrim dışı" or "" when unknown
    QString battery; // "%87" or "" when unknown
    bool selectable = false;
    QString why; // why it cannot be chosen (Turkish), "" when it can
};

// The rows of the device list answer (`list`, the service's array), with each
// device's status where `statuses` has it (by serial: the answer object of
// the status request). Only an ACTIVE device can be chosen.
QList<DeviceRow> deviceRows(const json::Array &list, const QHash<QString, json::Object> &statuses);

// BAĞLAN: writes the service address (nothing, so the built-in one holds,
// when `address` is empty or the built-in one) and the three credentials,
// then asks for a token, which is stored. The failure says what to check.
Result<QString> connectService(ConsoleSession &session, const QString &address,
                               const paycell::Credentials &credentials);

// LİSTELE: the merchant's devices (the local mirror `pos` refreshed too),
// each with its status asked of the service.
Result<QList<DeviceRow>> listDevices(ConsoleSession &session);

// SEÇ: stores the device as the till's (serial and branch code); a row that
// cannot be chosen is refused with its reason.
Status chooseDevice(const QString &settingsFile, const DeviceRow &row);

// DENE: stores the restaurant program's settings file when `restaurantFile`
// is given (not empty), then checks it, the ODBC driver and the database.
struct RestaurantCheck
{
    bool passed = false; // nothing failed
    QList<diagnosis::Finding> findings;
};
RestaurantCheck checkRestaurant(const QString &appFolder, const QString &restaurantFile);

} // namespace zelta::setup
