/*
 * Turns a controller's raw line event into a TLineEvent for display, and places its picture.
 * ReadLineEvent decodes the time and formats the key without the database, then looks up the key's
 * owner, the owner's photo and the line name. The photo query depends on the person id from
 * ReadKeyOwner. A database error ends the lookups but not the event, which is returned marked
 * Unread.
 */
#include "control/lineevents.h"

#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"

#include <QDir>

#include <algorithm>

namespace tav {

TDateTime DecodeEventTime(const TCtrlTimeStamp& stamp) {
    // The year comes low byte first: 232 and 7 give 232 + 7 * 256 = 2024.
    const int year = stamp[0] | (stamp[1] << 8);
    const int month = stamp[2], day = stamp[3], hour = stamp[4], minute = stamp[5], second = stamp[6];
    // An impossible date or time is replaced by the current time, so the event still gets a usable
    // one.
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return TDateTime::now();
    return TDateTime::encode(year, month, day, hour, minute, second, 999);
}

TKeyBytes KeyOfRecord(const TLineRecord& record) {
    TKeyBytes key{};
    // The first two bytes are the flags LineEventReported tests; the key starts after them.
    std::copy(record.begin() + 2, record.end(), key.begin());
    return key;
}

bool LineEventReported(const TLineRecord& record) { return record[0] == LineFlagSet && record[1] == LineFlagSet; }

QString LineStateText(int parameter) {
    // A new text needs a case below and a number under LineStateTextCount, otherwise this check
    // returns the empty text first. Gaps such as 14 to 17 end in the default.
    if (parameter < 0 || parameter >= LineStateTextCount)
        return QString();
    switch (parameter) {
    case 0: return QStringLiteral("GESCHAERFT");
    case 1: return QStringLiteral("ENTSCHAERFT");
    case 2: return QStringLiteral("WACHMANN ENTSCHAERFT");
    case 3: return QStringLiteral("INTERN ENTSCHAERFT");
    case 4: return QStringLiteral("WACHMANN INTERN ENTSCHAERFT");
    case 5: return QStringLiteral("BEDROHUNGSALARM");
    case 6: return QStringLiteral("ZUTRITT");
    case 7: return QStringLiteral("INTERNGESCHAERFT VON AUSSEN");
    case 8: return QStringLiteral("Zeitgesperrt");
    case 9: return QStringLiteral("gesperrt, ohne Funktion");
    case 10: return QStringLiteral("im Geraet nicht angelegt");
    case 11: return QStringLiteral("Start Kombieingabe");
    case 12: return QStringLiteral("Eingabesperre");
    case 13: return QStringLiteral("nicht bedient");
    case 18: return QStringLiteral("TUERALARM RUECKGESETZT");
    case 51: return QStringLiteral("VALMORO ALARM");
    default: return QString();
    }
}

int PictureTimeoutSeconds() { return KeptDefaultInt(QString::fromLatin1(PictureTimeoutKey), 0); }

QString NoPictureFileName() { return QDir::current().filePath(QString::fromLatin1(NoPictureFile)); }

QString TLineEvent::TimeText() const { return Time.toString(QString::fromLatin1(ControlTimeFormat)); }

void ReadKeyOwner(const QString& keyText, QString& persId, QString& name) {
    // Cleared first, so that no match, several matches or a failing query leave both empty instead
    // of holding an earlier owner.
    persId.clear();
    name.clear();
    const TQueryResult persons = SqlRead(
                                          "select tblkey.persid, firstname, lastname from tblkey left join tblperson "
                                          "on (tblkey.persid = tblperson.persid) where keynr = :key",
                                          {{"key", keyText}});
    // Only a unique key number names an owner. The left join also returns a key without a matching
    // person, so persId can be set while the name parts are missing.
    if (persons.Count() == 1) {
        const auto row = persons.First();
        persId = row["persid"].AsString();
        name = row["firstname"].AsString() + QLatin1Char(' ') + row["lastname"].AsString();
    }
}

TLineEvent ReadLineEvent(const QString& zelId, int line, const TCtrlTimeStamp& stamp, const QString& caption,
                         const TKeyBytes& key, bool readDatabase) {
    TLineEvent ev;
    ev.ZelId = zelId;
    ev.Line = line;
    ev.Time = DecodeEventTime(stamp);
    ev.Caption = caption;
    ev.KeyText = FormatKeyNumber(key);
    if (!readDatabase) {
        ev.Unread = true;
        return ev;
    }
    try {
        ReadKeyOwner(ev.KeyText, ev.PersId, ev.Name);
        if (!ev.PersId.isEmpty()) {
            const TQueryResult img = SqlRead("select img from tblpersimg where persid = :pid", {{"pid", ev.PersId}});
            if (!img.IsEmpty()) {
                ev.HasPhoto = true;
                ev.Photo = img.First()["img"].AsBytes();
            }
        }
        // Distinct folds repeated rows with the same name into one; two different names for the
        // line give two rows and leave LineName empty.
        const TQueryResult lines = SqlRead("select distinct linename from tblline where zelid = :zel and lineno = :line",
                                            {{"zel", zelId}, {"line", line}});
        if (lines.Count() == 1)
            ev.LineName = lines.First()["linename"].AsString();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), e.message());
        // Fields filled before the error stay: if the photo query fails, the owner is kept but the
        // line name is never read.
        ev.Unread = true;
    }
    return ev;
}

QRect PictureRect(const QSize& picture, const QSize& area) {
    if (picture.isEmpty() || area.isEmpty())
        return QRect();
    QSize size = picture;
    // Pictures are only shrunk, never enlarged: 800 x 600 in 400 x 400 becomes 400 x 300 at (0,
    // 50), while 100 x 100 keeps its size at (150, 150).
    if (size.width() > area.width() || size.height() > area.height())
        size = picture.scaled(area, Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2), size);
}

} // namespace tav
