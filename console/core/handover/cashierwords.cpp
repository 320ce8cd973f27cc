/*
 * Turns failures into the Turkish words a cashier reads. sentenceOf is the single table of what
 * happened and what to do next, and the other functions map raw inputs onto it. An exchange's
 * reply goes through failureOf. An answer box's "Hata Kodu" line and a numeric journal status are
 * first turned into a reply answered with that status, so they map the same way. asLine and
 * asLineInPendingList reshape the table's next half for display, while masked and moneyText format
 * other text the cashier sees.
 */
#include "cashierwords.h"

#include "log/log.h"
#include "store/journal.h"

#include <QLocale>
#include <QRegularExpression>

namespace zelta::handover::words {

Sentence sentenceOf(Failure failure)
{
    // There is one entry per Failure value, each giving the what half and the next half.
    switch (failure) {
    case Failure::Refused:
        return {QStringLiteral("Ödeme servisi isteği kabul etmedi"),
                QStringLiteral("satış bekleyenlerde; tutarları ve cihazı denetleyip yeniden gönderiniz, sürerse "
                               "teknik servisi arayınız")};
    case Failure::Unauthorised:
        return {QStringLiteral("Ödeme servisi bu kasanın anahtarını ya da oturumunu kabul etmedi"),
                QStringLiteral("satış bekleyenlerde; teknik servisi arayınız (api key, secret key, BAĞLAN)")};
    case Failure::NotAtService:
        return {QStringLiteral("Ödeme servisinde bu sipariş yok"),
                QStringLiteral("satış bekleyenlerde; GÖNDER ile siparişi yeniden gönderiniz")};
    case Failure::ServiceError:
        return {QStringLiteral("Ödeme servisinde bir hata oluştu"),
                QStringLiteral("satış bekleyenlerde; birkaç dakika sonra yeniden deneyiniz")};
    case Failure::ServiceDown:
        return {QStringLiteral("Ödeme servisi şu an hizmet veremiyor"),
                QStringLiteral("satış bekleyenlerde; birkaç dakika sonra yeniden deneyiniz")};
    case Failure::GatewayError:
        return {QStringLiteral("Ödeme servisine giden yolda bir hata oluştu; istek servise ulaşmış olabilir"),
                QStringLiteral("satış bekleyenlerde; cihazda bu satışın ödemesi olup olmadığına bakınız")};
    case Failure::NoAnswer:
        return {QStringLiteral("Ödeme servisinden cevap alınamadı; istek servise ulaşmış olabilir"),
                QStringLiteral("satış bekleyenlerde; cihazda bu satışın ödemesi olup olmadığına bakınız")};
    case Failure::ConnectionRefused:
        return {QStringLiteral("Ödeme servisine bağlanılamadı"),
                QStringLiteral("satış bekleyenlerde; internet bağlantısını denetleyip yeniden deneyiniz")};
    case Failure::NotReached:
        return {QStringLiteral("Ödeme servisine ulaşılamadı"),
                QStringLiteral("satış bekleyenlerde; internet bağlantısını denetleyiniz, sürerse teknik servisi "
                               "arayınız")};
    case Failure::StoreFailed:
        return {QStringLiteral("Satışların kayıt dosyası (Paycell.mdb) okunamadı ya da yazılamadı"),
                QStringLiteral("satışı cihazda elle başlatınız ve teknik servisi arayınız (diskte yer, dosya "
                               "izinleri)")};
    case Failure::SettingsFailed:
        return {QStringLiteral("Ayar dosyası (Mfd.dll) okunamadı ya da yazılamadı"),
                QStringLiteral("satışı cihazda elle başlatınız ve teknik servisi arayınız")};
    case Failure::SendBusy:
        return {QStringLiteral("Başka bir gönderim sürüyor"), QStringLiteral("biraz sonra yeniden deneyiniz")};
    case Failure::NoDevice:
        return {QStringLiteral("Ödeme cihazı seçilmemiş"),
                QStringLiteral("satış bekleyenlerde; cihazı seçip KAYDET ile kaydediniz")};
    }
    // Reached only for a value outside the enumeration, which gets two empty strings.
    return {};
}

std::optional<Failure> failureOf(const paycell::Reply &reply)
{
    using NoAnswer = paycell::Reply::NoAnswer;
    // An ok reply is not a failure, whatever its status.
    if (reply.ok())
        return std::nullopt;
    if (reply.answered) {
        switch (reply.status) {
        case 401:
        case 403:
            return Failure::Unauthorised;
        case 404:
            return Failure::NotAtService;
        case 502:
        case 504:
            return Failure::GatewayError;
        case 503:
            return Failure::ServiceDown;
        default:
            // For example, 500 and 507 give ServiceError, 429 gives Refused, and a 200 that is not
            // ok gives NoAnswer.
            return reply.status >= 500   ? Failure::ServiceError
                   : reply.status == 200 ? Failure::NoAnswer // a 200 that is not the service's answer
                                         : Failure::Refused;
        }
    }
    // When the service never answered, a refused connection and a request that was never sent are
    // told apart. Every other cause counts as sent without an answer.
    switch (reply.noAnswer) {
    case NoAnswer::Refused:
        return Failure::ConnectionRefused;
    case NoAnswer::NotSent:
        return Failure::NotReached;
    default:
        return Failure::NoAnswer;
    }
}

namespace {

// The service's answer with `status`, as an exchange's reply.
paycell::Reply answered(int status)
{
    // Only answered and status are set. This lets a bare status code go through failureOf like a
    // real exchange.
    paycell::Reply reply;
    reply.answered = true;
    reply.status = status;
    return reply;
}

} // namespace

QString replyWords(const paycell::Reply &reply)
{
    const std::optional<Failure> failure = failureOf(reply);
    if (!failure)
        return {};
    QString text = sentenceOf(*failure).what;
    // A 200 that still failed (the answer was not understood) gets no "(200)". For example, an
    // answered 503 gives "Ödeme servisi şu an hizmet veremiyor (503)".
    if (reply.answered && reply.status != 200)
        text += QStringLiteral(" (%1)").arg(reply.status);
    return text;
}

QString sentence(Failure failure, int status)
{
    const Sentence s = sentenceOf(failure);
    QString text = s.what;
    // A status of 0 means none is known, so no brackets are added. The two halves are joined with
    // "; ".
    if (status != 0)
        text += QStringLiteral(" (%1)").arg(status);
    return text + QStringLiteral("; ") + s.next;
}

QString answerWords(const QString &answerBox, const QString &done, const QString &failedPrefix)
{
    // Any text that does not begin with "Hata" counts as the service's answer.
    if (!answerBox.startsWith(QLatin1String("Hata")))
        return done;
    static const QRegularExpression code(QStringLiteral("^Hata Kodu: (\\d+)"));
    const QRegularExpressionMatch m = code.match(answerBox);
    // A "Hata: …" box without a code is a failure with no answer, so the NoAnswer sentence is
    // given without a status.
    if (!m.hasMatch())
        return failedPrefix + sentence(Failure::NoAnswer);
    const int status = m.captured(1).toInt();
    const std::optional<Failure> failure = failureOf(answered(status));
    // For example, "Hata Kodu: 404 - …" gives failedPrefix, then "Ödeme servisinde bu sipariş yok
    // (404)", then "; GÖNDER ile …". If failureOf returns nothing for the code, Refused's sentence
    // is used.
    return failedPrefix + sentence(failure.value_or(Failure::Refused), status);
}

QString statusWords(const QString &journalStatus)
{
    // An interrupted row gets its own sentence. It is still counted as NoAnswer by
    // failureOfStatus.
    if (journalStatus == QLatin1String(store::journalstatus::Interrupted))
        return QStringLiteral("Program cevabı beklerken kapandı; istek servise ulaşmış olabilir");
    bool number = false;
    const int status = journalStatus.toInt(&number);
    if (number) // the status in brackets
        return replyWords(answered(status));
    const std::optional<Failure> failure = failureOfStatus(journalStatus);
    // A status that matches no known failure is shown as it is stored.
    return failure ? sentenceOf(*failure).what : journalStatus;
}

std::optional<Failure> failureOfStatus(const QString &journalStatus)
{
    // Both a missing answer and an interrupted send map to NoAnswer, since in either case the
    // request may have reached the service.
    if (journalStatus == QLatin1String(store::journalstatus::NoAnswer)
        || journalStatus == QLatin1String(store::journalstatus::Interrupted))
        return Failure::NoAnswer;
    if (journalStatus == QLatin1String(store::journalstatus::NotSent))
        return Failure::NotReached;
    bool number = false;
    const int status = journalStatus.toInt(&number);
    return number ? failureOf(answered(status)) : std::nullopt;
}

QString asLine(const QString &next)
{
    if (next.isEmpty())
        return next;
    // The Turkish locale capitalises 'i' as 'İ'. For example, "birkaç dakika sonra yeniden
    // deneyiniz" becomes "Birkaç dakika sonra yeniden deneyiniz.".
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    QString line = turkish.toUpper(next.left(1)) + next.mid(1);
    if (!line.endsWith(QLatin1Char('.')))
        line += QLatin1Char('.');
    return line;
}

QString asLineInPendingList(const QString &next)
{
    static const QString there = QStringLiteral("satış bekleyenlerde; ");
    // The prefix is removed only when it matches exactly. For example, "satış bekleyenlerde;
    // GÖNDER ile siparişi yeniden gönderiniz" becomes "GÖNDER ile siparişi yeniden gönderiniz.".
    return asLine(next.startsWith(there) ? next.mid(there.size()) : next);
}

QString tillAdvice(const QString &reason)
{
    // The ticket id is the run of characters after "fiş " up to a space, ':', ';' or ','. For
    // example, "fiş 1234: kayıt" gives "Fiş 1234 ödeme cihazına…". Without a match, the line
    // begins "Bu fiş".
    static const QRegularExpression ticket(QStringLiteral("fiş ([^\\s:;,]+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = ticket.match(reason);
    const QString which = m.hasMatch() ? QStringLiteral("Fiş %1").arg(m.captured(1)) : QStringLiteral("Bu fiş");
    return which
           + QStringLiteral(" ödeme cihazına gönderilemez: fiş numarasını not edip satışı cihazda elle "
                            "başlatınız; sürerse teknik servisi arayınız.");
}

QString masked(const QString &text)
{
    // No secrets list is given here, so only the log's own token patterns are masked.
    return log::maskSecrets(text, {});
}

QString moneyText(qint64 kurus)
{
    static const QLocale turkish(QLocale::Turkish, QLocale::Turkey);
    // Kuruş are divided by 100 and printed with two decimals, using Turkish grouping and decimal
    // signs. For example, 123450 gives "1.234,50 TL".
    return turkish.toString(double(kurus) / 100.0, 'f', 2) + QStringLiteral(" TL");
}

} // namespace zelta::handover::words
