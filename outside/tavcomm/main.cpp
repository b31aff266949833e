// tavcomm: the comm server. Serves the remote calls of the suite over TCP by calling the
// controller network library on this computer. See README.md for the options and the control
// commands read from standard input.
#include "outside/tavcomm/commserver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// A signal handler receives only the signal number, so it finds the server through this pointer.
// It is set once listening has succeeded and cleared when Run returns; outside that span onSignal
// does nothing.
tavcomm::CommServer* g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->Stop();
}

void usage()
{
    std::fprintf(stderr,
                 "usage: tavcomm [--port N] [--bind ADDR] [--fault KIND] [--fault-code N] [--fault-count N]\n"
                 "               [--delay MS] [--lifetime S] [--max-clients N] [--idle-timeout MS] [--detached]\n"
                 "  KIND: none error busy silent slow badsum truncate wrongcode close\n");
}

// The whole text must be a decimal number: for "80x" strtol stops at the x and the check on end
// fails. Values too large for long are clamped by strtol and then fail the range check. out is
// written even on failure, so use it only after true.
bool number(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end && *end == '\0' && out >= low && out <= high;
}

// One control command: "fault KIND [CODE [COUNT]]", "delay MS", "quit".
void control(tavcomm::CommServer& server, tavcomm::FaultSetting& setting, const std::string& line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "fault") {
        std::string kind;
        in >> kind;
        tavcomm::Fault fault;
        if (!tavcomm::ParseFault(kind, fault)) {
            std::printf("error unknown fault %s\n", kind.c_str());
        } else {
            setting.fault = fault;
            setting.code = -1;
            setting.count = 0;
            // Read into locals because a failed extraction can store 0, which would turn the
            // default code -1 (all requests) into function code 0.
            int code, count;
            if (in >> code) {
                setting.code = code;
                if (in >> count)
                    setting.count = count;
            }
            // setting outlives the command: "fault slow 7 3" limits the fault to code 7 and three
            // requests, and keeps the delay set earlier.
            server.SetFault(setting);
            std::printf("ok\n");
        }
    } else if (word == "delay") {
        int ms = 0;
        in >> ms;
        // A negative or unreadable number becomes 0; the fault kind, code and count stay as they
        // were.
        setting.delayMs = ms < 0 ? 0 : ms;
        server.SetFault(setting);
        std::printf("ok\n");
    } else if (word == "quit") {
        server.Stop();
        std::printf("ok\n");
    } else if (!word.empty()) {
        std::printf("error unknown command %s\n", word.c_str());
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    tavcomm::Options options;
    long lifetime = 0;
    bool detached = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long n = 0;
        // Tested before the check for a value, since this switch takes none and may be the last
        // argument.
        if (arg == "--detached") {
            detached = true;
            continue;
        }
        if (!value) {
            usage();
            return 2;
        }
        ++i;
        // A value out of range fails its condition and falls through to the final else, so "--port
        // 70000" prints the usage and exits with 2.
        if (arg == "--port" && number(value, 0, 65535, n)) {
            options.port = uint16_t(n);
        } else if (arg == "--bind") {
            options.bindAddress = value;
        } else if (arg == "--fault" && tavcomm::ParseFault(value, options.fault.fault)) {
        } else if (arg == "--fault-code" && number(value, 0, 255, n)) {
            options.fault.code = int(n);
        } else if (arg == "--fault-count" && number(value, 0, 1000000, n)) {
            options.fault.count = int(n);
        } else if (arg == "--delay" && number(value, 0, 600000, n)) {
            options.fault.delayMs = int(n);
        } else if (arg == "--lifetime" && number(value, 0, 86400, n)) {
            lifetime = n;
        } else if (arg == "--max-clients" && number(value, 1, 1024, n)) {
            options.maxClients = int(n);
        } else if (arg == "--idle-timeout" && number(value, 1, 86400000, n)) {
            options.idleTimeoutMs = int(n);
        } else {
            usage();
            return 2;
        }
    }

    tavcomm::CommServer server(options);
    if (!server.Listen())
        return 1;
    g_server = &server;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // Without this, writing to a socket whose client has gone would end the whole process; now the
    // write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("tavcomm listening on %u\n", unsigned(server.Port()));
    std::fflush(stdout);

    // Control commands on standard input; its end stops the server unless detached, so a server
    // started by a test never outlives it.
    if (!detached) {
        std::thread([&server, options] {
            // Starts from the command line's fault, so a first "delay 500" changes the delay
            // without clearing that fault.
            tavcomm::FaultSetting setting = options.fault;
            std::string line;
            while (std::getline(std::cin, line))
                control(server, setting, line);
            server.Stop();
        }).detach();
    }
    if (lifetime > 0) {
        std::thread([&server, lifetime] {
            std::this_thread::sleep_for(std::chrono::seconds(lifetime));
            server.Stop();
        }).detach();
    }
    server.Run();
    g_server = nullptr;
    // The control thread may still wait on standard input: end the process without unwinding.
    std::fflush(stdout);
    // The detached threads hold references to server, which lives on this stack; returning would
    // destroy it under them. _Exit need not flush stdio, hence the flush before it.
    std::_Exit(0);
}
