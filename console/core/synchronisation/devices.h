#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zelta {
class ConsoleSession;
}

// The merchant's POS devices: the device list (mirror `pos` and the two
// device combo boxes) and the status of one device.
namespace zelta::sync {

struct DeviceList
{
    QString answerBox;
    // The entries of the serial-number and branch-code boxes in answer order;
    // nothing when the boxes keep what they hold (any answer but a status-200
    // list).
    std::optional<QStringList> serials;
    std::optional<QStringList> branchCodes;
    QString storeError;
};

DeviceList listDevices(ConsoleSession &session);

struct DeviceStatus
{
    QString answerBox;
    // Each label's new text; nothing where the label keeps its text (a null
    // value). A missing key empties its label, and so does any answer but a
    // status-200 object.
    std::optional<QString> battery;
    std::optional<QString> version;
    std::optional<QString> online;
};

// The status of the device `serial` (sent as it stands), within `timeoutMs`
// (0: the client's time limit). The caller asks for a device first when
// `serial` is empty. When no status-200 answer came, every label is emptied:
// an old battery level or version must not stand as the device's now.
DeviceStatus queryDeviceStatus(ConsoleSession &session, const QString &serial, int timeoutMs = 0);

} // namespace zelta::sync
