#pragma once
// Starts the comm server (outside/tavcomm) for a test on a free loopback port and switches its
// faults through its control input. Header only.
#include "tests/scenarios/standinprocess.h"

namespace tavtest {

class TavComm : public StandInProcess {
public:
    // Starts the server with extra options (for example {"--fault", "busy"}); true when it
    // listens. The environment (TAVSIM_DIR) is passed on to it.
    bool start(const QStringList& options = {})
    {
        return startProgram("tavcomm", QStringList{"--port", "0"} + options, "tavcomm listening on ");
    }
};

} // namespace tavtest
