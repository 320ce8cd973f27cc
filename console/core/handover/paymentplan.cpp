#include "paymentplan.h"

#include "valueforms/valueforms.h"

#include <algorithm>
#include <optional>

namespace zelta::handover {
namespace {

// A part in kuruş; 0 for a part that is never started.
qint64 startablePart(const QVariant &part)
{
    const std::optional<qint64> kurus = zelta::valueforms::kurusOf(part);
    return kurus && *kurus > 0 ? *kurus : 0;
}

} // namespace

QList<PaymentStart> paymentPlan(const QVariant &total, const QVariant &cash, const QVariant &card)
{
    const std::optional<qint64> totalKurus = zelta::valueforms::kurusOf(total);
    if (!totalKurus)
        return {};
    const qint64 t = *totalKurus;
    qint64 cashPart = startablePart(cash);
    qint64 cardPart = startablePart(card);

    if (cashPart == 0 && cardPart == 0)
        return {};
    if (cashPart != 0 && cardPart != 0 && cashPart != t && cardPart != t && cashPart + cardPart > t) {
        // A split worth more than the total: the card part never exceeds
        // it, the cash part gives back the excess (change handed back).
        cardPart = std::min(cardPart, t);
        cashPart = t - cardPart;
    }
    if (cashPart == 0 || cardPart == 0) {
        const PaymentMethod method = cashPart != 0 ? PaymentMethod::Cash : PaymentMethod::Card;
        const qint64 part = cashPart != 0 ? cashPart : cardPart;
        if (part >= t)
            return {{method, false, t}};
        return {{method, true, part}};
    }
    const bool cashDiffers = cashPart != t;
    const bool cardDiffers = cardPart != t;
    if (cashDiffers && cardDiffers)
        return {{PaymentMethod::Cash, true, cashPart}, {PaymentMethod::Card, true, cardPart}};
    return {{cashDiffers ? PaymentMethod::Card : PaymentMethod::Cash, false, t}};
}

qint64 excessOverTotal(const QVariant &total, const QVariant &cash, const QVariant &card)
{
    const std::optional<qint64> totalKurus = zelta::valueforms::kurusOf(total);
    if (!totalKurus)
        return 0;
    const qint64 t = *totalKurus;
    const qint64 cashPart = startablePart(cash);
    const qint64 cardPart = startablePart(card);
    if (cashPart == 0 || cardPart == 0 || cashPart == t || cardPart == t)
        return 0; // a single part, or a single payment of the whole order
    return std::max<qint64>(0, cashPart + cardPart - t);
}

} // namespace zelta::handover
