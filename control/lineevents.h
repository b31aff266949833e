#pragma once
// Line events, free of widgets: a controller reports for each of its four reader lines the last
// key read, with one time stamp for the request. The control centre shows the key's owner with
// the photo and logs the event; the anti-passback programs read the same records when they
// answer and commit door cycles.
#include "foundation/keynumbers.h"
#include "foundation/platform/tavdatetime.h"

#include <QByteArray>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <cstdint>

namespace tav {

// The controller's 8-byte time stamp (year low byte first, month, day, hour, minute, second, unused).
using TCtrlTimeStamp = std::array<std::uint8_t, 8>;
// Local date-time of a controller time stamp with milliseconds 999; an impossible one gives now.
TDateTime DecodeEventTime(const TCtrlTimeStamp& stamp);

// One line's record of a permit request or line event: byte 0 = 255 when the line reports,
// byte 1 = 255 when the access was granted (line events), bytes 2 to 9 the key code.
using TLineRecord = std::array<std::uint8_t, 10>;
using TLineRecords = std::array<TLineRecord, 4>;
constexpr std::uint8_t LineFlagSet = 255;

TKeyBytes KeyOfRecord(const TLineRecord& record);
// A finished door cycle the control centre shows: both state bytes set.
bool LineEventReported(const TLineRecord& record);

// The caption of a line event for the line's parameter (tblzelprotocol): one of 52 texts,
// empty for the unnamed entries and for a parameter outside 0 to 51.
constexpr int LineStateTextCount = 52;
QString LineStateText(int parameter);

// Seconds after which the person picture closes itself (tbldefaults, read once and kept: a line
// event never waits for the database); 0 keeps it open.
inline constexpr char PictureTimeoutKey[] = "TAVControlTimeout";
int PictureTimeoutSeconds();

// The file shown for a person without a photo, in the current folder.
inline constexpr char NoPictureFile[] = "NOPIC.JPEG";
QString NoPictureFileName();

// The date-and-time text of the control centre's alarm list and picture window.
inline constexpr char ControlTimeFormat[] = "dd.MM.yyyy hh:mm:ss";

// What the person picture shows for one line event.
struct TLineEvent {
    QString ZelId;
    int Line = 0;          // 0 to 3
    TDateTime Time;        // the controller's time stamp
    QString Caption;       // the line-state text, translated
    QString KeyText;       // 24 digits
    QString PersId;        // empty when no single person owns the key
    QString Name;          // first name + " " + last name, empty when no person
    QString LineName;      // tblline.linename, empty when not exactly one
    QByteArray Photo;      // tblpersimg.img, empty when the person has none
    bool HasPhoto = false; // a tblpersimg row was found
    bool Unread = false;   // the database could not be read: the person is not known yet
    // The time stamp in ControlTimeFormat.
    QString TimeText() const;
};

// The person number and name of the key's owner; both empty unless exactly one key row has the
// number. Throws EDatabaseError.
void ReadKeyOwner(const QString& keyText, QString& persId, QString& name);

// The person, photo and line name of a key read at a line. A database error is traced, leaves
// what was not found empty and sets Unread; so does readDatabase false (the database is known
// to be away).
TLineEvent ReadLineEvent(const QString& zelId, int line, const TCtrlTimeStamp& stamp, const QString& caption,
                         const TKeyBytes& key, bool readDatabase = true);

// Where a picture is drawn in an area: shrunk proportionally when larger, centred; a smaller
// one keeps its size and is centred. Empty for an empty picture or area.
QRect PictureRect(const QSize& picture, const QSize& area);

} // namespace tav
