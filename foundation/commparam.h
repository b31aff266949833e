#pragma once
// Ports and time-outs of all network traffic, read from CommParam.ini in the program folder.
// Missing or out-of-range values are replaced by defaults; the values in effect are written as a
// copy to CommParam.ini in the user's documents folder (never read back). A changed file takes
// effect at the next construction.
#include <QString>
#include <QtGlobal>

namespace tav {

class tcommparam {
public:
    // Which program's set of parameters is read: the current one, or the older set of the
    // anti-passback tray program (other defaults and ranges, one Password key, no copy).
    enum class Variant { Current, Pass };

    // Reads the program folder's CommParam.ini; the current set also writes the copy.
    explicit tcommparam(Variant variant = Variant::Current);
    // The same with explicit files (an empty copyFile writes no copy).
    tcommparam(const QString& iniFile, const QString& copyFile, Variant variant = Variant::Current);

    // The port to use for Host: its [SpecialPort] entry when its low 16 bits are not 0,
    // otherwise CommPort. Reads the file anew.
    quint16 GetCommPort(const QString& host) const;
    // Writes the values in effect to the copy file; a failing write is not reported.
    void SaveCopy() const;

    const QString& iniFileName() const { return m_iniFile; }
    const QString& copyFileName() const { return m_copyFile; }
    Variant variant() const { return m_variant; }

    // [Server]
    quint16 Port = 41801;
    quint16 MaxConnections = 100;
    // [Timeouts], milliseconds
    quint16 RPCTimeout = 45000;
    quint16 Commtimeout1 = 350;
    quint16 Commtimeout2 = 1500;
    quint16 Nettimeout1 = 750;
    quint16 Nettimeout2 = 2000;
    quint16 Ping = 1000;
    // [Ports]
    quint16 CommPort = 41796;
    quint16 SearchPort = 41797;
    quint16 DebugPort = 41798;
    quint16 ServiceKeeperPort = 41802;
    // [Timeouts], milliseconds, 32 bits
    qint32 Session = 240000;
    qint32 Password1 = 60000;
    qint32 Password2 = 300000;
    // The older set's single password wait ([Timeouts] Password). In that set Password1 and
    // Password2 both carry this value, so the database-service client waits the same for every
    // command there.
    quint16 Password = 60000;

private:
    void read();

    QString m_iniFile;
    QString m_copyFile;
    Variant m_variant;
};

} // namespace tav
