#pragma once
// A yes/no question that answers itself after a time: the caption, three lines given as message
// templates each with its own argument, the time and the answer given when it runs out. The
// window is controllers/forms/fautoquestion.h.
#include <QString>

namespace tav {

struct TTimedQuestion {
    QString caption;  // translated when shown
    QString lines[3]; // templates, each translated, then expanded with its argument
    QString args[3];
    int timeoutMs = 0;
    bool defaultYes = false;
};

// One line as shown: the translated template with its one argument inserted as it is, so a "%"
// or "|" in the argument shows literally.
QString TimedQuestionLine(const QString& line, const QString& arg);

} // namespace tav
