// Writes the control centre's default pictures (tree pictures, the skin "switch", the logo) and
// its default alarm sound below the folder given as the only argument.
#include "control/alarmsound.h"
#include "control/ctrlpictures.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawpictures <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QString failed = tav::WriteDefaultPictures(folder);
    if (failed.isEmpty())
        failed = tav::WriteDefaultAlarmSound(folder);
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "drawpictures: cannot write %s\n", qPrintable(failed));
        return 1;
    }
    return 0;
}
