#pragma once
// Installs what the person editor takes from the person plug-in and the key-input windows.
namespace tav {

void InstallPersonEditorServices();

} // namespace tav
