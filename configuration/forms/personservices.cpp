/*
 * Plugs the key reading, the choice windows and the plug-in rights query into the services of the
 * person editor.
 */
#include "configuration/forms/personservices.h"

#include "configuration/forms/keyinput.h"
#include "configuration/persmod.h"
#include "configuration/persons.h"

namespace tav {

void InstallPersonEditorServices()
{
    // Starts from the installed set, so services not assigned here stay as they are.
    TPersonEditorServices services = PersonEditorServices();
    services.readAtLine = ReadKeyAtLine;
    services.readDesktop = ReadDesktopReader;
    services.chooseLine = ChooseLine;
    services.chooseReaderKind = ChooseReaderKind;
    services.chooseCodeType = ChooseCodeType;
    services.managedByPlugin = QueryPluginRights;
    SetPersonEditorServices(services);
}

} // namespace tav
