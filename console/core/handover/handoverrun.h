#pragma once

// What sendLastSale and the pending-sale actions share: the lock of the
// application folder's sends and one hand-over of one receipt through the
// send journal. Not for other callers.

#include "lockfiles.h"
#include "result.h"
#include "sendlastsale.h"
#include "store/store.h"

#include <QLockFile>

#include <memory>

namespace zelta::handover::detail {

// One send at a time per application folder: a console the exporter starts
// while another is still sending waits for it (ConsoleSession::lockWithin).
// Fails (kind Busy) when `waitMs` passed without the lock, and (kind
// Unavailable) at once when no lock file can be made; the lock of a process
// that is gone is taken at once.
Result<std::unique_ptr<QLockFile>, Turn> lockSending(ConsoleSession &session, int waitMs);

enum class Mode {
    Automatic,     // sendLastSale
    PendingSend,   // sendPendingSale
    PaymentOnly,   // startPaymentOnly
    PaymentScreen, // startPaymentScreen: the sale's payment started again by hand
};

// Hands `receipt` over as `mode` says (see sendLastSale and pendingsales.h);
// the caller holds the lock. The run plans the hand-over (handoverplan.h)
// from what the store holds now and sends only what that plan lists; with
// inputs.confirmedPlan it sends nothing unless the two plans are the same.
SendResult runHandover(ConsoleSession &session, const SendInputs &inputs, store::Store &store,
                       const store::StoredReceipt &receipt, Mode mode);

} // namespace zelta::handover::detail
