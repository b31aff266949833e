#pragma once
// The signalling configurations of the controllers: command files "cmd[<name>].cfg" shipped with
// the programs in the folder "signal" below the program folder. The setting "Signal" names the
// one the controllers get ("signal\cmd[standard].cfg"; the bare file name counts as well).
#include <QString>

namespace tav {

// The value of the setting "Signal" when none is stored.
inline constexpr char DefaultSignallingFile[] = "cmd[standard].cfg";

// Without a name: the signalling folder. With a name (the setting's value): the path of that file
// in the signalling folder, found ignoring case; empty when the name leads into another folder
// or no such file is there.
QString SignallingPath(const QString& name = QString());

} // namespace tav
