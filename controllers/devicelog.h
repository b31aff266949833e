#pragma once
// The transfer log of a device API created with logging on: its result and failure lines go to
// a TProtokoll, which shows them when the device API frees it.
#include "controllers/deviceapi.h"
#include "foundation/transferlog.h"

namespace tav {

class TDeviceTransferLog : public ITransferLog {
public:
    void AddLine(const QString& templ, const QString& args) override { m_log.AddLine(templ, args); }
    void AddError(const QString& templ, const QString& args) override { m_log.AddError(templ, args); }
    const TProtokoll& Log() const { return m_log; }

private:
    TProtokoll m_log;
};

// Every device API created with logging on gets a TDeviceTransferLog.
void InstallDeviceTransferLog();

} // namespace tav
