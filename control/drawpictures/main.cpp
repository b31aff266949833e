// Writes the control centre's default pictures (tree pictures, the skin "switch", the logo)
// below the folder given as the only argument.
#include "control/ctrlpictures.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawpictures <folder>\n");
        return 2;
    }
    const QString failed = tav::WriteDefaultPictures(QString::fromLocal8Bit(argv[1]));
    if (!failed.isEmpty()) {
        std::fprintf(stderr, "drawpictures: cannot write %s\n", qPrintable(failed));
        return 1;
    }
    return 0;
}
