// A Hayes-compatible data modem on a pseudo terminal. The far end of every call is one serial
// line of the controller simulator: once a call connects, the bytes of the terminal and of that
// line are passed through unchanged. Switches make the calls fail the ways real ones do; see
// README.md.
#include <pty.h>
#include <sys/prctl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// How a dialled call ends. The command line picks one for the whole run; dial() may replace it
// with NoCarrier for a single call.
enum class Outcome { Connect, Busy, NoCarrier, NoAnswer, Callback };
// ATD leads from Command to Dialing and connectLine() to Online. The escape sequence leads to
// OnlineCommand, where the line stays open, and ATO leads back. hangUp() returns to Command.
enum class Mode { Command, Dialing, Online, OnlineCommand };

struct Options {
    std::string dir;
    std::string name = "MODEM";
    std::string line;   // the serial device the calls reach
    std::string number; // when set, only numbers ending with it are answered
    Outcome outcome = Outcome::Connect;
    int delayMs = 100;     // from dialling to the result
    int callbackMs = 500;  // from the hang-up of a call-back call to the first ring
};

// The whole state of the modem, changed only from the main loop and the functions it calls, so it
// needs no locking. The times are milliseconds of now().
struct Modem {
    Options opt;
    int master = -1;
    // Kept open for the whole run: without an open slave end, the master would report a hang-up
    // whenever the client closes the terminal.
    int slave = -1;
    int lineFd = -1;
    FILE* log = nullptr;
    Mode mode = Mode::Command;
    bool echo = true;
    // The S registers 0 to 99. All can be set and queried, but only 2, 7 and 12 influence the
    // modem.
    int s[100] = {};
    std::string cmd;
    long long dialResultAt = 0;
    Outcome dialOutcome = Outcome::Connect;
    long long nextRingAt = 0; // 0: no call-back pending
    int ringsLeft = 0;
    // True from a RING until the call is answered, hung up, replaced by dialling or out of rings;
    // ATA is refused without it.
    bool ringing = false;
    long long lastDataAt = 0;
    // Escape characters held back so far, 0 to 3. They are neither passed on nor dropped until the
    // guard time or the next character decides.
    int plusCount = 0;
    long long plusAt = 0;
};

// Set by SIGUSR1: a pending call-back rings at once.
volatile sig_atomic_t g_ringNow = 0;
// Only sets the flag, as little else is allowed in a signal handler; the main loop does the
// ringing.
void onRingSignal(int) { g_ringNow = 1; }

// Milliseconds of the monotonic clock, so setting the system time does not move a deadline.
long long now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

void resetRegisters(Modem& m) {
    std::memset(m.s, 0, sizeof m.s);
    m.s[2] = '+';
    m.s[7] = 50; // seconds to wait for a carrier
    m.s[12] = 50; // guard time in fiftieths of a second
    m.echo = true;
}

// One unit is 20 ms, so the default of 50 gives 1000 ms.
int guardMs(const Modem& m) { return m.s[12] * 20; }

void logLine(Modem& m, const std::string& text) {
    if (!m.log)
        return;
    std::fprintf(m.log, "%s\n", text.c_str());
    std::fflush(m.log);
}

// The descriptors are non-blocking, so a write may take only part of the data or fail with EAGAIN.
// It then waits up to 100 ms for room and tries again, for as long as the receiver is full. Any
// other error drops the rest.
void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                pollfd pf{fd, POLLOUT, 0};
                ::poll(&pf, 1, 100);
                continue;
            }
            return;
        }
        p += w;
        n -= size_t(w);
    }
}

void result(Modem& m, const std::string& text) {
    logLine(m, "< " + text);
    const std::string out = "\r\n" + text + "\r\n";
    writeAll(m.master, out.data(), out.size());
}

// Can be called without a connection. The descriptor becomes -1 so that neither the poll nor a
// later write uses a closed number. A pending call-back is left alone.
void hangUp(Modem& m) {
    if (m.lineFd >= 0)
        ::close(m.lineFd);
    m.lineFd = -1;
    m.mode = Mode::Command;
    m.plusCount = 0;
}

// Opens the far end and reports CONNECT. On failure the mode is unchanged and nothing is sent to
// the terminal, so the caller must give the result.
bool connectLine(Modem& m) {
    m.lineFd = ::open(m.opt.line.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m.lineFd < 0) {
        logLine(m, "! cannot open " + m.opt.line + ": " + std::strerror(errno));
        return false;
    }
    termios tio{};
    // Raw mode keeps the terminal driver from echoing or translating the bytes of the call. A
    // device that is not a terminal is used as it is.
    if (::tcgetattr(m.lineFd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m.lineFd, TCSANOW, &tio);
    }
    m.mode = Mode::Online;
    // The guard time counts from the connection, so an escape sequence sent at once is passed on
    // as data.
    m.lastDataAt = now();
    m.plusCount = 0;
    result(m, "CONNECT 9600");
    return true;
}

// The digits a dial string reaches: modifiers (T, P, W, ",", "!", "@", ";") are left out.
std::string dialDigits(const std::string& dial) {
    // "T0,30-12" becomes "03012". Lower-case a to d are dropped, since only the capitals count as
    // digits.
    std::string digits;
    for (char c : dial)
        if ((c >= '0' && c <= '9') || c == '#' || c == '*' || (c >= 'A' && c <= 'D'))
            digits += c;
    return digits;
}

// Only sets the outcome and its time; the main loop calls finishDial() when that time has come.
void dial(Modem& m, const std::string& dialString) {
    const std::string digits = dialDigits(dialString);
    logLine(m, "DIAL " + digits);
    m.dialOutcome = m.opt.outcome;
    const std::string& want = m.opt.number;
    // The end of the number is compared, so a prefix does no harm: with 123 wanted, 0123 is
    // answered and 124 is not. The length test must come first, or the subtraction would wrap
    // around for a shorter number.
    if (digits.empty() ||
        (!want.empty() && (digits.size() < want.size() || digits.compare(digits.size() - want.size(), want.size(), want) != 0)))
        m.dialOutcome = Outcome::NoCarrier;
    m.mode = Mode::Dialing;
    // No answer takes the carrier wait of S7, 50000 ms by default; the other outcomes take the
    // configured delay.
    m.dialResultAt = now() + (m.dialOutcome == Outcome::NoAnswer ? m.s[7] * 1000LL : m.opt.delayMs);
}

void finishDial(Modem& m) {
    switch (m.dialOutcome) {
    case Outcome::Connect:
        // Set before connectLine(), which changes it to Online only on success.
        m.mode = Mode::Command;
        if (!connectLine(m))
            result(m, "NO CARRIER");
        return;
    case Outcome::Busy:
        m.mode = Mode::Command;
        result(m, "BUSY");
        return;
    case Outcome::NoAnswer:
        m.mode = Mode::Command;
        result(m, "NO ANSWER");
        return;
    case Outcome::NoCarrier:
        m.mode = Mode::Command;
        result(m, "NO CARRIER");
        return;
    case Outcome::Callback:
        // The far end takes the call and hangs up at once; it calls back a little later.
        m.mode = Mode::Command;
        result(m, "NO CARRIER");
        // Only the schedule is set here: the main loop sends up to ten RINGs, one second apart,
        // starting after callbackMs.
        m.nextRingAt = now() + m.opt.callbackMs;
        m.ringsLeft = 10;
        return;
    }
}

// Runs one command line; the final result unless the command gave its own.
void runCommand(Modem& m, const std::string& text) {
    logLine(m, "> " + text);
    // A line that does not start with AT gets no answer at all, not even ERROR.
    if (text.size() < 2 || (text[0] != 'A' && text[0] != 'a') || (text[1] != 'T' && text[1] != 't'))
        return;
    std::string up;
    // Commands are matched in capitals. The copy has the length of the original less "AT", so an
    // index in it plus 2 is the place in text.
    for (char c : text.substr(2))
        up += char(std::toupper((unsigned char)c));
    size_t i = 0;
    // Reads the digits at i and moves past them, or returns the fallback without moving. "S12=50"
    // gives register 12, then the value 50.
    const auto number = [&](int fallback) {
        if (i >= up.size() || !std::isdigit((unsigned char)up[i]))
            return fallback;
        int v = 0;
        while (i < up.size() && std::isdigit((unsigned char)up[i]))
            v = v * 10 + (up[i++] - '0');
        return v;
    };
    while (i < up.size()) {
        const char c = up[i++];
        switch (c) {
        case ' ':
            break;
        case 'Z':
            number(0);
            hangUp(m);
            resetRegisters(m);
            break;
        case 'E':
            m.echo = number(0) != 0;
            break;
        case 'V': case 'Q': case 'X': case 'L': case 'M':
            // Accepted without effect, but the digit must be consumed or the loop would take it
            // for a command and answer ERROR.
            number(0);
            break;
        case '&':
            // Skips the letter after "&" and then its number, as in "&C1".
            if (i < up.size())
                ++i;
            number(0);
            break;
        case 'S': {
            const int reg = number(-1);
            // Keeps the index within s; the fallback -1 catches an S without a number.
            if (reg < 0 || reg >= 100) {
                result(m, "ERROR");
                return;
            }
            if (i < up.size() && up[i] == '=') {
                ++i;
                m.s[reg] = number(0);
            } else if (i < up.size() && up[i] == '?') {
                ++i;
                // The value is an extra line and the loop goes on: after a reset, "ATS7?" gives 50
                // and then OK.
                result(m, std::to_string(m.s[reg]));
            }
            break;
        }
        case 'I':
            number(0);
            result(m, "MODEMSIM");
            break;
        case 'H':
            number(0);
            hangUp(m);
            // nextRingAt stays, so a client that hangs up after the NO CARRIER of a call-back call
            // is still called back.
            m.ringing = false;
            break;
        case 'O':
            number(0);
            if (m.mode == Mode::OnlineCommand) {
                m.mode = Mode::Online;
                result(m, "CONNECT 9600");
            } else {
                result(m, "NO CARRIER");
            }
            return;
        case 'A':
            // Only a ringing modem can answer. Stopping the rings first keeps RING out of the call
            // that follows.
            if (m.ringing && m.mode == Mode::Command) {
                m.ringing = false;
                m.nextRingAt = 0;
                logLine(m, "ANSWER");
                if (!connectLine(m))
                    result(m, "NO CARRIER");
            } else {
                result(m, "NO CARRIER");
            }
            return;
        case 'D':
            // After an escape the old call still holds the line, so ATH must come before a new
            // ATD.
            if (m.mode != Mode::Command) {
                result(m, "ERROR");
                return;
            }
            m.ringing = false;
            m.nextRingAt = 0;
            // Takes the rest of the line in its original case: for "ATDT123" i is 1 and the dial
            // string is "T123". Nothing after D is run as a command.
            dial(m, text.substr(2 + i));
            return;
        default:
            result(m, "ERROR");
            return;
        }
    }
    result(m, "OK");
}

// Collects characters across reads until a carriage return, as a command may arrive in pieces.
void commandInput(Modem& m, const char* p, ssize_t n) {
    for (ssize_t k = 0; k < n; ++k) {
        const char c = p[k];
        // The character that breaks off the dialling is used up: it is neither echoed nor the
        // start of a new command.
        if (m.mode == Mode::Dialing) {
            // Any character ends the dialling.
            m.mode = Mode::Command;
            result(m, "NO CARRIER");
            m.cmd.clear();
            continue;
        }
        if (m.echo)
            writeAll(m.master, &c, 1);
        if (c == '\r') {
            const std::string text = m.cmd;
            m.cmd.clear();
            runCommand(m, text);
            // Without this return, the line feed of "ATD123\r\n" would reach the Dialing branch
            // above and end the call just started.
            if (m.mode == Mode::Online || m.mode == Mode::Dialing) {
                // What followed the command in the same read is not a command.
                return;
            }
        } else if (c == '\b' || c == 127) {
            if (!m.cmd.empty())
                m.cmd.pop_back();
        } else if (c != '\n' && m.cmd.size() < 256) {
            // Characters beyond 256 are dropped, which bounds the buffer; the shortened line still
            // runs at the carriage return.
            m.cmd += c;
        }
    }
}

// Data of the terminal in a connected call: passed on, except an escape sequence: three escape
// characters with a guard time of silence before and after.
void onlineInput(Modem& m, const char* p, ssize_t n) {
    const long long t = now();
    std::string forward;
    for (ssize_t k = 0; k < n; ++k) {
        const char c = p[k];
        // Silence is needed only before the first escape character. The limit of three makes a
        // fourth one ordinary data, which releases the three held back.
        if (c == char(m.s[2]) && m.plusCount < 3 &&
            (m.plusCount > 0 || t - m.lastDataAt >= guardMs(m))) {
            ++m.plusCount;
            m.plusAt = t;
            continue;
        }
        // The characters held back go out first, so the far end receives "+a" in the order it was
        // typed.
        if (m.plusCount > 0) {
            forward.append(size_t(m.plusCount), char(m.s[2]));
            m.plusCount = 0;
        }
        forward += c;
    }
    if (!forward.empty()) {
        m.lastDataAt = t;
        if (m.lineFd >= 0)
            writeAll(m.lineFd, forward.data(), forward.size());
    }
}

void usage() {
    std::fprintf(stderr,
                 "usage: modemsim --dir <folder> --line <serial device> [--name <link name>] [--number <digits>]\n"
                 "                [--busy | --nocarrier | --noanswer | --callback <ms>] [--delay <ms>]\n");
}

// False on an unknown switch or a missing value. Of several outcome switches the last one wins,
// and a time that is not a number counts as 0.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--dir") {
            if (!value(o.dir)) return false;
        } else if (a == "--name") {
            // The name becomes a link and a log file in the folder, so it must be a single path
            // component.
            if (!value(o.name) || o.name.find('/') != std::string::npos || o.name == "." || o.name == "..")
                return false;
        } else if (a == "--line") {
            if (!value(o.line)) return false;
        } else if (a == "--number") {
            if (!value(o.number)) return false;
        } else if (a == "--busy") {
            o.outcome = Outcome::Busy;
        } else if (a == "--nocarrier") {
            o.outcome = Outcome::NoCarrier;
        } else if (a == "--noanswer") {
            o.outcome = Outcome::NoAnswer;
        } else if (a == "--callback") {
            if (!value(v)) return false;
            o.outcome = Outcome::Callback;
            o.callbackMs = std::atoi(v.c_str());
        } else if (a == "--delay") {
            if (!value(v)) return false;
            o.delayMs = std::atoi(v.c_str());
        } else {
            return false;
        }
    }
    return !o.dir.empty() && !o.line.empty();
}

} // namespace

int main(int argc, char** argv) {
    Modem m;
    if (!parse(argc, argv, m.opt)) {
        usage();
        return 2;
    }
    // A modem without its starter (a test that crashed) has nobody to talk to.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    struct sigaction sa {};
    sa.sa_handler = onRingSignal;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGUSR1, &sa, nullptr); // no SA_RESTART: the wait below ends at once
    resetRegisters(m);
    char name[256] = {0};
    if (::openpty(&m.master, &m.slave, name, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 1;
    }
    // The terminal is made raw before its name is announced, so a client does not get its own
    // input echoed by the driver besides the modem's echo.
    termios tio{};
    ::tcgetattr(m.slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m.slave, TCSANOW, &tio);
    ::fcntl(m.master, F_SETFL, ::fcntl(m.master, F_GETFL) | O_NONBLOCK);
    // A link left by an earlier run is removed first, because symlink() fails on an existing name.
    const std::string link = m.opt.dir + "/" + m.opt.name;
    ::unlink(link.c_str());
    if (::symlink(name, link.c_str()) != 0) {
        std::perror("symlink");
        return 1;
    }
    m.log = std::fopen((m.opt.dir + "/" + m.opt.name + ".log").c_str(), "a");
    std::printf("READY %s\n", link.c_str());
    // Into a pipe stdout is buffered, and a starter waiting for READY would not see it without the
    // flush.
    std::fflush(stdout);

    char buf[4096];
    for (;;) {
        const long long t = now();
        // The shortest wait until a pending deadline, -1 when there is none and the poll may sleep
        // without limit. An overdue deadline gives 0.
        long long wake = -1;
        const auto until = [&](long long at) {
            const long long d = at > t ? at - t : 0;
            if (wake < 0 || d < wake)
                wake = d;
        };
        if (m.mode == Mode::Dialing)
            until(m.dialResultAt);
        if (m.nextRingAt > 0)
            until(m.nextRingAt);
        if (m.mode == Mode::Online && m.plusCount > 0)
            until(m.plusAt + guardMs(m));

        pollfd fds[2] = {{m.master, POLLIN, 0}, {m.lineFd, POLLIN, 0}};
        // After an escape the line is not read, so its bytes do not mix with command answers and
        // wait there until ATO.
        const int count = m.lineFd >= 0 && m.mode == Mode::Online ? 2 : 1;
        const int r = ::poll(fds, nfds_t(count), wake < 0 ? -1 : int(wake));
        // An interrupted poll goes on to the checks below, where the ring signal is handled; the
        // reads are skipped because r is negative.
        if (r < 0 && errno != EINTR)
            return 1;

        if (r > 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(m.master, buf, sizeof buf);
            if (n > 0) {
                if (m.mode == Mode::Online)
                    onlineInput(m, buf, n);
                else
                    commandInput(m, buf, n);
            }
        }
        if (r > 0 && count == 2 && (fds[1].revents & POLLIN)) {
            const ssize_t n = ::read(m.lineFd, buf, sizeof buf);
            if (n > 0)
                writeAll(m.master, buf, size_t(n));
        }

        // Taken anew, since the poll may have slept for long and t would miss the deadlines that
        // woke it.
        const long long after = now();
        if (g_ringNow) {
            g_ringNow = 0;
            // The signal only brings forward a call-back that is already pending; otherwise it has
            // no effect.
            if (m.nextRingAt > 0)
                m.nextRingAt = after;
        }
        if (m.mode == Mode::Dialing && after >= m.dialResultAt)
            finishDial(m);
        // Reached when a full guard time has passed since the last escape character. Three held
        // back are the escape; the line stays open for ATO.
        if (m.mode == Mode::Online && m.plusCount > 0 && after - m.plusAt >= guardMs(m)) {
            if (m.plusCount == 3) {
                m.plusCount = 0;
                m.mode = Mode::OnlineCommand;
                m.cmd.clear();
                logLine(m, "ESCAPE");
                result(m, "OK");
            } else {
                // Fewer escape characters were data after all.
                const std::string pluses(size_t(m.plusCount), char(m.s[2]));
                m.plusCount = 0;
                m.lastDataAt = after;
                if (m.lineFd >= 0)
                    writeAll(m.lineFd, pluses.data(), pluses.size());
            }
        }
        if (m.nextRingAt > 0 && after >= m.nextRingAt && m.mode == Mode::Command) {
            // Ten rings use up the count. A second after the last one the next pass ends the
            // call-back, and ATA then gets NO CARRIER.
            if (m.ringsLeft-- > 0) {
                m.ringing = true;
                result(m, "RING");
                m.nextRingAt = after + 1000;
            } else {
                m.ringing = false;
                m.nextRingAt = 0;
            }
        }
    }
}
