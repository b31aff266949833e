#pragma once
// The controller records of the programs that watch controllers permanently. A program derives
// its own record class from tzelbaserec (or from tzelrec, which reads the port states) and
// overrides the hooks; the connection thread (TCtrl) calls every hook on the main thread.
#include "controllers/deviceapi.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace tav {

class tzelbaserec {
public:
    tzelbaserec(const QString& name, quint8 address);
    virtual ~tzelbaserec() = default;
    tzelbaserec(const tzelbaserec&) = delete;
    tzelbaserec& operator=(const tzelbaserec&) = delete;

    // Hooks, in this order; empty here.
    virtual void Poll() {}
    virtual void ControllerError() {}
    virtual void Spare1() {}
    virtual void ForceRefresh() {}
    virtual void ControllerUp() {}
    virtual void Spare2() {}
    virtual void Spare3() {}
    virtual void DayChanged() {}
    // Runs on the connection's thread with the device lock held, before each poll: false when the
    // poll has nothing to do this turn, so it need not run on the main thread. Always true here.
    virtual bool PollDue(TTavikApi& api) {
        Q_UNUSED(api)
        return true;
    }
    // Reports the state read last, without a device call (the view's refresh while the
    // connection is busy); nothing in the base class.
    virtual void ShowKnownState() {}

    void GetName(QString& name) const { name = Name; }
    const QString& GetName() const { return Name; }
    quint8 GetAddress() const { return Address; }
    // The connection's device API (nullptr before the record joined a connection).
    TTavikApi* GetApi() const { return Api ? Api->get() : nullptr; }
    void SetApi(std::unique_ptr<TTavikApi>& apiField) { Api = &apiField; }
    void SetSrqMask(bool kind1, bool kind2, bool kind3, bool kind4);
    void SetSrqParams(qint16 p1, qint16 p2, qint16 p3, qint16 p4);
    // Expands the template with the "|"-separated arguments, traces it and puts the record in error.
    void SetError(const QString& templ, const QString& args);

    QString Name;
    quint8 Address = 0;
    std::atomic<bool> Error{false}; // set by the connection thread, read by the main thread
    QString ErrorText;
    std::unique_ptr<TTavikApi>* Api = nullptr;
    TSrqMask SrqMask;
    bool Active = true;
    TSrqParams SrqParams;
    QDateTime LastPoll; // invalid until the first DayChanged
};

// Port states.
enum PortState : quint8 { PortNeutral = 0, PortOff = 1, PortOn = 2 };
QString PortStateName(quint8 state);

// 8 status words of 16 entries, one byte (0 or 1) per entry.
using TPortEntries = std::array<std::array<quint8, 16>, 8>;

// One port to report: group 0/1 the inputs of sub-unit 1/2, 2/3 their outputs.
struct TPortReport {
    quint8 group = 0;
    quint8 port = 0;
    quint8 state = 0;
    bool operator==(const TPortReport& o) const { return group == o.group && port == o.port && state == o.state; }
};

class tzelrec : public tzelbaserec {
public:
    static constexpr int StatusSize = 20;

    tzelrec(const QString& name, quint8 address);

    void Poll() override;
    // Reads the service request for the poll; due when it has one, when a full report is asked
    // for, or when the read failed (the poll reports that).
    bool PollDue(TTavikApi& api) override;
    void ForceRefresh() override { ForceRefreshFlag = true; }
    void ControllerUp() override;
    // Every port as the last status read found it; nothing before the first read.
    void ShowKnownState() override;
    virtual void PortChanged(quint8 group, quint8 port, quint8 state) { Q_UNUSED(group) Q_UNUSED(port) Q_UNUSED(state) }

    // 2 when the current entry is set, otherwise 1 (also outside groups 0-3 or entries 0-15).
    quint8 GetPortState(int group, int port) const;
    void MarkPolled() { LastStatus = QDateTime::currentDateTime(); }

    // The 20 bytes of the device status as entries.
    static TPortEntries DecodeStatus(const quint8* status);
    // What a poll reports, from the last and the current entries.
    static std::vector<TPortReport> Reports(const TPortEntries& oldState, const TPortEntries& newState, bool all);
    // Takes a device status read: NewState from it, PortChanged for each report, then the
    // flags cleared and OldState := NewState.
    void ApplyStatus(const quint8* status);

    // Set on the main thread, read by the connection thread too.
    std::atomic<bool> ForceRefreshFlag{false};
    std::atomic<bool> ForceAll{true};
    QDateTime LastStatus;
    TPortEntries OldState{};
    TPortEntries NewState{};
    // The service request read by the last poll; all zero when it read none (a forced poll, an error).
    TServiceRequest Request;

private:
    // What PollDue read for the next poll.
    enum class PreRead { None, Read, Failed } m_preRead = PreRead::None;
    TServiceRequest m_preRequest;
};

} // namespace tav
