// Writes the time-recording program's default logo into the folder given as the only argument.
#include "timerec/timereclogo.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawlogo <folder>\n");
        return 2;
    }
    const QString failed = tav::WriteDefaultTimeRecLogo(QString::fromLocal8Bit(argv[1]));
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "drawlogo: cannot write %s\n", qPrintable(failed));
        return 1;
    }
    return 0;
}
