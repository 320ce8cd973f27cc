/*
 * Fills the two device boxes from a refresh of the pos mirror, and reads one device's status into
 * three optional labels. Because the list goes through refreshMirror, the same answer also
 * replaces the stored device table. The status query is its own logged request, wrapped by
 * paycell::mayBeGivenUp.
 */
#include "devices.h"

#include "mirrors.h"
#include "paycell/service.h"
#include "session/consolesession.h"

namespace zelta::sync {

DeviceList listDevices(ConsoleSession &session)
{
    DeviceList result;
    const RefreshResult refresh = refreshMirror(session, devicesMirror());
    result.answerBox = refresh.answerBox;
    result.storeError = refresh.storeError;
    if (!refresh.listed)
        return result;
    // The lists are set only here, so any listed answer clears both boxes, even an empty list. Any
    // other answer leaves the lists unset.
    result.serials = QStringList();
    result.branchCodes = QStringList();
    for (const zelta::json::Value &element : refresh.items.elements()) {
        const zelta::json::Object device = element.toObject();
        result.serials->append(device.value(u"serial_no").text());
        result.branchCodes->append(device.value(u"branch_code").text());
    }
    return result;
}

DeviceStatus queryDeviceStatus(ConsoleSession &session, const QString &serial, int timeoutMs)
{
    DeviceStatus result;
    paycell::Request request = paycell::mayBeGivenUp(paycell::deviceStatusRequest(session.token(), serial));
    request.timeoutMs = timeoutMs;
    const auto answer = session.client().logged(request);
    result.answerBox = answer.answerBox;
    const zelta::json::Value root =
        answer.reply.ok() ? zelta::json::readDocument(answer.reply.body).value : zelta::json::Value();
    // A failed request or a root that is not an object sets each label to an empty string rather
    // than nullopt, so every label is emptied.
    if (!root.isObject()) {
        result.battery = result.version = result.online = QString();
        return result;
    }
    const zelta::json::Object status = root.toObject();
    // A null value gives nullopt, and the label is unchanged. Anything else, including a missing
    // key, gives its text().
    auto label = [&status](const char16_t *key) -> std::optional<QString> {
        const zelta::json::Value v = status.value(key);
        if (v.isNull())
            return std::nullopt;
        return v.text();
    };
    result.battery = label(u"batery_status");
    result.version = label(u"app_version");
    result.online = label(u"online_status");
    return result;
}

} // namespace zelta::sync
