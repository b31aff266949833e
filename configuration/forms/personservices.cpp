#include "configuration/forms/personservices.h"

#include "configuration/persmod.h"
#include "configuration/persons.h"

namespace tav {

void InstallPersonEditorServices()
{
    TPersonEditorServices services = PersonEditorServices();
    services.managedByPlugin = QueryPluginRights;
    SetPersonEditorServices(services);
}

} // namespace tav
