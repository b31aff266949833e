// A recording protocol plug-in: appends one line per call to $TAV_PLUGIN_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <charconv>

namespace {
// "%.6f" with a decimal point whatever locale the host program set.
std::string fixed6(double value)
{
    char buf[64];
    // to_chars writes no terminator, so the returned end pointer gives the length; 1.5 becomes
    // "1.500000".
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    return std::string(buf, r.ptr);
}
} // namespace

namespace {

// The first byte is the length and the characters follow it. A null pointer reads as an empty
// text.
std::string text(const unsigned char* s) { return s ? std::string(reinterpret_cast<const char*>(s + 1), s[0]) : std::string(); }

// Matches by substring, so one variable can name several failures, for example "init,exit". Unset,
// it makes nothing fail.
bool fails(const char* what) {
    const char* f = std::getenv("TAV_PLUGIN_FAIL");
    return f && std::strstr(f, what);
}

void record(const std::string& line) {
    const char* path = std::getenv("TAV_PLUGIN_LOG");
    if (!path)
        return;
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Counts the writes since the last initialisation; each Init variant sets it back to 0.
int g_writes = 0;

// With "firstwrite" set, the first write after an initialisation reports failure and the second
// succeeds. The callers have logged their line by then, so the failed write appears in the log
// too.
bool writeResult() {
    ++g_writes;
    return !(g_writes == 1 && fails("firstwrite"));
}

} // namespace

extern "C" {

#ifdef PLUGIN_EVENT
// The call is recorded before the result is decided, so a refused start is visible in the log.
bool Init(unsigned char*, int size) {
    g_writes = 0;
    record("evt Init " + std::to_string(size));
    return !fails("init");
}
bool WriteEvt(int event, const unsigned char* persId, const unsigned char* keyNo, const unsigned char* lineName,
              double time, unsigned char*, int) {
    const std::string t = fixed6(time);
    record("evt WriteEvt " + std::to_string(event) + "|" + text(persId) + "|" + text(keyNo) + "|" + text(lineName) +
           "|" + t);
    return writeResult();
}
bool Exit(unsigned char*, int) {
    record("evt Exit");
    return !fails("exit");
}
#endif

#ifdef PLUGIN_PROTOCOL
#ifdef PLUGIN_INITEXT
// Resets the counter just as Init does, so "firstwrite" works whichever of the two the host calls.
bool InitExt(const unsigned char* database, int password, unsigned char*, int) {
    g_writes = 0;
    record("prot InitExt " + text(database) + "|" + std::to_string(password));
    return !fails("init");
}
#endif
bool Init(unsigned char*, int size) {
    g_writes = 0;
    record("prot Init " + std::to_string(size));
    return !fails("init");
}
// Null texts become empty fields, so their separators stay in place and the columns keep their
// positions.
bool WriteProtocol(int kind, const unsigned char* zelId, const unsigned char* lineName, const unsigned char* persId,
                   const unsigned char* keyNo, double time, const unsigned char* entry) {
    const std::string t = fixed6(time);
    record("prot WriteProtocol " + std::to_string(kind) + "|" + text(zelId) + "|" + text(lineName) + "|" +
           text(persId) + "|" + text(keyNo) + "|" + t + "|" + text(entry));
    return writeResult();
}
bool Exit(unsigned char*, int) {
    record("prot Exit");
    return !fails("exit");
}
#endif
}
