#pragma once
// The two optional plug-in libraries that receive a copy of every fetched protocol entry:
// getevt.so takes the come-and-go bookings, getprotocol.so accesses, alarms and messages. They
// are looked up by name in the program folder and live for one protocol fetch. A missing file
// or a failing call never reaches the operator or the storage: it changes the state and shows
// in the debug trace only.
//
// Entry points (C linkage, result true on success). Texts are length-prefixed: one length byte
// and at most 255 characters. Times are days since 30.12.1899 with the time of day as the
// fraction. The message buffer holds 256 bytes; its content is not read.
//   getevt.so:      bool Init(unsigned char* msg, int32 size)
//                   bool WriteEvt(int32 event, const uchar* persId, const uchar* keyNo,
//                                 const uchar* lineName, double time, uchar* msg, int32 size)
//                   bool Exit(unsigned char* msg, int32 size)
//   getprotocol.so: bool InitExt(const uchar* database, int32 password, uchar* msg, int32 size)
//                   bool Init(uchar* msg, int32 size)   (only when InitExt is missing)
//                   bool WriteProtocol(int32 kind, const uchar* zelId, const uchar* lineName,
//                                      const uchar* persId, const uchar* keyNo, double time,
//                                      const uchar* text)
//                   bool Exit(uchar* msg, int32 size)
#include "foundation/platform/tavdatetime.h"

#include <QByteArray>
#include <QString>

namespace tav {

enum ForeignState : int {
    ForeignOk = 0,
    ForeignNoLibrary = 1,
    ForeignCallFailed = 2,
    ForeignInitFailed = 3,
    ForeignExitFailed = 4,
    ForeignWriteFailed = 5,
};
QString ForeignStateText(int state);

// A text as the plug-ins take it: length byte, then at most 255 Latin-1 characters.
QByteArray ShortText(const QString& text);

// The folder the plug-ins are loaded from: the program folder unless a test set another.
void SetForeignPluginDir(const QString& dir);
QString ForeignPluginDir();

class tforeignbase {
public:
    virtual ~tforeignbase();
    tforeignbase(const tforeignbase&) = delete;
    tforeignbase& operator=(const tforeignbase&) = delete;
    int State() const { return m_state; }
    QString StateText() const { return ForeignStateText(m_state); }

protected:
    tforeignbase() = default;
    // Loads the library; false with the state set when it is missing or does not load.
    bool load(const QString& fileName);
    void* symbol(const char* name) const;
    void finish(); // Exit and unload
    bool writable(); // false in states 1 and 3

    void* m_handle = nullptr;
    int m_state = ForeignOk;
};

// getevt.so
class tforeignevent : public tforeignbase {
public:
    static QString LibraryName();
    tforeignevent();
    ~tforeignevent() override;
    void WriteEvent(int event, const QString& persId, const QString& keyNo, const QString& lineName, TDateTime time);
};

// getprotocol.so
class tforeignprotocol : public tforeignbase {
public:
    static QString LibraryName();
    tforeignprotocol(const QString& databaseName, int userId);
    ~tforeignprotocol() override;
    void WriteProtocol(int kind, const QString& zelId, const QString& lineName, const QString& persId,
                       const QString& keyNo, TDateTime time, const QString& text);
};

} // namespace tav
