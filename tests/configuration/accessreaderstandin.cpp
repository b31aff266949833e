// A stand-in for the Access reader program, for the import's handling of a reader that goes
// wrong. TAV_READER_STANDIN names what it does:
//   rows       writes tblperson and tblkey with values that need the field encoding (one
//              person's name holds a NUL)
//   spin       computes for ever (the processor-time limit ends it)
//   sleep      waits for ever (the wall-time limit ends it)
//   grow       takes memory until it gets no more, writes the MB it got to the file named by
//              TAV_READER_STANDIN_REPORT and aborts as the library's allocator does (it stops
//              at 4 GB and waits, so a missing limit shows as a time-out)
//   crash      dies of SIGSEGV
//   flood      writes rows for ever (the output limit ends it)
//   truncated  writes a table without its end record and exits 0
//   refuse     refuses with a reason, after some chatter on standard error
#include "configuration/accessreader.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace tav::accessreader;

namespace {

void line(const std::string& text) { std::fputs((text + "\n").c_str(), stdout); }

void table(const char* name)
{
    if (std::strcmp(name, "tblperson") == 0) {
        line(std::string(ColumnsTag) + "\tPersID\tFirstName\tLastName\tRemark\tEntryDate");
        line(std::string(RowTag) + "\tANNA\t" + EncodeField("J\xc3\xbcrgen") + "\t" + EncodeField("M\xc3\xbcller 100%") +
             "\t" + EncodeField("Zeile 1\nZeile 2\r\tA") + "\t2024-03-05 00:00:00");
        line(std::string(RowTag) + "\tOTTO\t\tOtto\t\t");
        // A name with a control character, as a damaged file holds it.
        line(std::string(RowTag) + "\tKAPUTT\t\t" + EncodeField(std::string("Na\0me", 5)) + "\t\t");
        line(std::string(EndTag) + "\t3");
    } else {
        line(std::string(ColumnsTag) + "\tKeyNr\tPersID\tKeyType\tKeyState");
        line(std::string(RowTag) + "\t4660\tANNA\t1\t0");
        line(std::string(EndTag) + "\t1");
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* mode = std::getenv("TAV_READER_STANDIN");
    const std::string what = mode ? mode : "";
    const bool open = argc == 3 && std::strcmp(argv[1], OpenSwitch) == 0;
    if (what == "rows") {
        if (open)
            line(std::string(EndTag) + "\t0");
        else
            table(argv[2]);
        return 0;
    }
    if (what == "spin") {
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    if (what == "sleep")
        for (;;)
            ::pause();
    if (what == "grow") {
        constexpr size_t chunk = size_t(16) << 20;
        size_t got = 0;
        while (got < (size_t(4) << 30)) {
            void* p = std::malloc(chunk);
            if (!p)
                break;
            std::memset(p, 1, chunk);
            got += chunk;
        }
        if (const char* report = std::getenv("TAV_READER_STANDIN_REPORT")) {
            if (FILE* f = std::fopen(report, "w")) {
                std::fprintf(f, "%zu\n", got >> 20);
                std::fclose(f);
            }
        }
        if (got >= (size_t(4) << 30))
            for (;;)
                ::pause();
        std::abort();
    }
    if (what == "crash")
        std::raise(SIGSEGV);
    if (what == "flood") {
        line(std::string(ColumnsTag) + "\tPersID");
        for (;;)
            line(std::string(RowTag) + "\tP");
    }
    if (what == "truncated") {
        line(std::string(ColumnsTag) + "\tPersID");
        line(std::string(RowTag) + "\tP");
        return 0;
    }
    std::fputs("mdb warning: page 7 out of range\n", stderr);
    std::fputs("Tabelle tblperson nicht lesbar\n", stderr);
    return ReaderExitRefused;
}
