#pragma once
// An event log that drops every entry and trace line: what a bench installs so its measurement
// times the work, not the writing of its traces.
#include "foundation/platform/eventlog.h"

namespace tav::bench {

class SilentLog : public IEventLog {
public:
    void write(EventType, const QString&, const QString&) override {}
    void trace(const QString&) override {}
};

} // namespace tav::bench
