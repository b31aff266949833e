#pragma once
// The comm server: serves the remote calls of the suite's clients over TCP by calling the
// controller network library, one thread per client (a bounded number of them). A connection
// handle belongs to the client that opened it. Plain C++ and POSIX sockets.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tavcomm {

// The fault switches: how the server misbehaves, for which function code, how often.
enum class Fault {
    None,
    Error,     // answer the one byte 254 (server error)
    Busy,      // answer the one byte 255 (busy)
    Silent,    // never answer
    Slow,      // answer after the delay
    BadSum,    // answer with a wrong block sum
    Truncate,  // answer without the result field
    WrongCode, // answer with another function code
    Close,     // close the connection instead of answering
};

bool ParseFault(const std::string& text, Fault& fault);

struct FaultSetting {
    Fault fault = Fault::None;
    int code = -1;      // only requests with this function code; -1 = all
    int count = 0;      // only the first count matching requests; 0 = all
    int delayMs = 0;    // the delay of Slow
};

struct Options {
    std::string bindAddress = "127.0.0.1";
    uint16_t port = 41801; // 0 = any free port
    // The server's own time-outs for the library's connect calls and ping.
    uint16_t commTimeout1 = 350;
    uint16_t commTimeout2 = 1500;
    uint16_t netTimeout1 = 750;
    uint16_t netTimeout2 = 2000;
    uint16_t ping = 1000;
    // Clients served at once; a connection beyond them is closed at once.
    int maxClients = 64;
    // A client that sends nothing for this long is dropped and its handles are closed.
    int idleTimeoutMs = 600000;
    FaultSetting fault;
};

struct Value; // one decoded field of a request

class CommServer {
public:
    explicit CommServer(const Options& options);
    ~CommServer();

    // Binds and listens; false with a message on stderr when it cannot.
    bool Listen();
    uint16_t Port() const { return m_port; }
    // Accepts clients until Stop; each client runs on its own thread.
    void Run();
    void Stop();

    // Changes the fault switches while running (from the control input).
    void SetFault(const FaultSetting& setting);

private:
    void serveClient(int fd, int clientId);
    // Handles one request payload; returns the reply payload (empty = none).
    std::vector<uint8_t> handle(const std::vector<uint8_t>& request, int clientId, bool& closeAfter,
                                bool& corruptSum, bool& silent);
    bool takeFault(int code, FaultSetting& active);
    int32_t dispatch(uint8_t code, std::vector<Value>& values, int clientId, bool& busy);
    bool ownsHandle(int clientId, int32_t handle);
    void releaseClient(int clientId);

    Options m_options;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_faultMutex;
    FaultSetting m_fault;
    int m_faultUsed = 0;

    // Ports (serial port names, interface addresses) held by a client, and the handles each
    // client opened, so a client that goes away releases them.
    std::mutex m_portMutex;
    std::map<std::string, int> m_portOwner;         // port -> client
    std::map<int32_t, std::string> m_handlePort;    // handle -> port
    std::map<int, std::set<int32_t>> m_clientHandles;
    std::mutex m_libraryMutex; // one library call at a time
    std::mutex m_threadsMutex;
    int m_activeClients = 0;
};

} // namespace tavcomm
