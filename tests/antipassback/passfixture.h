#pragma once
// A small anti-passback configuration for the tests of the permit and commit passes.
//   Pass P1: come line ZEL1/1 (index 0), go line ZEL1/2 (index 1), come line ZEL2/1; places 2, alarm on
//            ZEL2 output 3 (normal state 1); persons A (keys 1 and 2) and B (key 3).
//   Pass P2: come line ZEL3/1; person C (key 4).
//   Controllers ZEL1, ZEL2, ZEL3; alarm controller ZEL2.
#include "antipassback/permit.h"
#include "foundation/keynumbers.h"

#include <QString>
#include <QStringList>

namespace tav::test {

inline TPassKeyCode PassKey(int n)
{
    return TPassKeyCode{161, 0, 0, 0, 0, 0, std::uint8_t(n), 255};
}

inline QString PassKeyText(int n)
{
    return FormatKeyNumber(PassKey(n));
}

// The document with a document type whose internal subset declares `attributes` defaulted
// attributes on `element` (an element of the document or one that never appears).
inline QByteArray WithDeclaredAttributes(QByteArray xml, const char* element, int attributes)
{
    QByteArray list = QByteArray("<!ATTLIST ") + element;
    for (int i = 0; i < attributes; ++i)
        list += " a" + QByteArray::number(i) + " CDATA \"x\"";
    xml.insert(xml.indexOf("?>") + 2, "<!DOCTYPE Configuration [" + list + ">]>");
    return xml;
}

// The document; passtype 1 or 3, actual < 0 writes no Actual, alarmState the alarm's normal state.
inline QByteArray PassDocument(int passtype, int actual = -1, int alarmState = 1, bool initValues = false)
{
    const QString actualElement = actual < 0 ? QString() : QStringLiteral("<Actual>%1</Actual>").arg(actual);
    const auto line = [](const char* zel, int no, int event) {
        return QStringLiteral("<Line><ZelId>%1</ZelId><LineNo>%2</LineNo><Event>%3</Event><Duration>0</Duration></Line>")
            .arg(QLatin1String(zel))
            .arg(no)
            .arg(event);
    };
    const auto control = [](const char* element, const char* name, int address) {
        return QStringLiteral("<%1 Name=\"%2\"><Address>%3</Address><RpcServer></RpcServer><Port>127.0.0.%3</Port>"
                              "<LocalPort>4</LocalPort></%1>")
            .arg(QLatin1String(element), QLatin1String(name))
            .arg(address);
    };
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration>"
                                 "<Passtype>%1</Passtype><UserId>4711</UserId><InitValues>%2</InitValues>"
                                 "<Database><Server/><Directory>/data</Directory><DBName>DB.FDB</DBName></Database>")
                      .arg(passtype)
                      .arg(initValues ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    xml += QStringLiteral("<Antipassback PassId=\"P1\"><Accesscount>2</Accesscount>") + actualElement +
           QStringLiteral("<Alarm><ZelId>ZEL2</ZelId><Port>3</Port><AlarmState>%1</AlarmState></Alarm>").arg(alarmState) +
           QStringLiteral("<Lines>") + line("ZEL1", 0, 1) + line("ZEL1", 1, 2) + line("ZEL2", 0, 1) +
           QStringLiteral("</Lines><Persons>"
                          "<Person PersId=\"A\" Firstname=\"Anna\" Lastname=\"Abel\"><KeyNo>%1</KeyNo><KeyNo>%2</KeyNo></Person>"
                          "<Person PersId=\"B\" Firstname=\"Bert\" Lastname=\"Brand\"><KeyNo>%3</KeyNo></Person>"
                          "</Persons></Antipassback>")
               .arg(PassKeyText(1), PassKeyText(2), PassKeyText(3));
    xml += QStringLiteral("<Antipassback PassId=\"P2\"><Lines>") + line("ZEL3", 0, 1) +
           QStringLiteral("</Lines><Persons><Person PersId=\"C\" Firstname=\"C\" Lastname=\"C\"><KeyNo>%1</KeyNo>"
                          "</Person></Persons></Antipassback>")
               .arg(PassKeyText(4));
    xml += QStringLiteral("<Controls>") + control("Control", "ZEL1", 1) + control("Control", "ZEL2", 2) +
           control("Control", "ZEL3", 3) + QStringLiteral("</Controls>") + control("AlarmControl", "ZEL2", 2) +
           QStringLiteral("</Configuration>");
    return xml.toUtf8();
}

// Records the switched outputs as "controller port state".
class RecordingAlarmOutput : public IAlarmOutput {
public:
    bool Switch(const tcontrol& alarmControl, int userId, int port, int state) override
    {
        signals_ << QStringLiteral("%1 %2 %3 %4").arg(alarmControl.Name).arg(userId).arg(port).arg(state);
        return true;
    }
    QStringList signals_;
};

// The line records of one request: each entry a key number (0: the line does not report) and the
// granted flag.
inline TLineRecords LineRecords(const QList<int>& keys, const QList<bool>& granted = {})
{
    TLineRecords lines{};
    for (int l = 0; l < 4 && l < keys.size(); ++l) {
        if (keys[l] == 0)
            continue;
        auto& rec = lines[std::size_t(l)];
        rec[0] = LineFlagSet;
        rec[1] = l < granted.size() && granted[l] ? LineFlagSet : 0;
        const TPassKeyCode key = PassKey(keys[l]);
        std::copy(key.begin(), key.end(), rec.begin() + 2);
    }
    return lines;
}

inline TCtrlTimeStamp Stamp(int year, int month, int day, int hour, int minute, int second)
{
    return TCtrlTimeStamp{std::uint8_t(year & 0xFF), std::uint8_t(year >> 8), std::uint8_t(month), std::uint8_t(day),
                          std::uint8_t(hour), std::uint8_t(minute), std::uint8_t(second), 0};
}

} // namespace tav::test
