// Notabox: shows why TavPass ended and starts it again after a countdown unless cancelled.
#include "antipassback/forms/notaboxform.h"
#include "foundation/cmdline.h"
#include "foundation/forms/programsetup.h"

#include <QApplication>

// Hands the words after the program name to the countdown form, with the program's own folder as
// the restart folder. Cancel and restart both end the event loop by closing the last window, so
// both give exit code 0.
int main(int argc, char** argv)
{
    tav::AnswerHelpRequest(argc, argv,
                           QStringLiteral("  Text                der angezeigte Grund, warum TavPass endete\n"
                                          "  Parameter ...       werden TavPass beim Neustart unverändert übergeben\n"
                                          "  --help              diese Übersicht\n"));
    QApplication app(argc, argv);
    tav::InstallQtTranslations();
    tav::TFmsg form(app.arguments().mid(1), QCoreApplication::applicationDirPath());
    form.show();
    return app.exec() == 0 ? 0 : 1;
}
