#pragma once
// The demo installation's database: made through the database service and the creation script,
// upgraded, and filled with the organisation, a few persons with transponders in one group, the
// network of the controller simulator's default interface with its two controllers, and the key
// table queued for both. tavdemo runs it on first use; the demo scenario test runs the same.
#include <QString>

namespace tav::demo {

// The simulator's default installation: one network interface with controllers at bus
// addresses 1 and 2.
inline const QString SimInterfaceAddress = QStringLiteral("127.0.0.2");
inline const QString DemoNetwork = QStringLiteral("Netz Verwaltung");
struct DemoController {
    const char* zelId;
    int address;
    const char* serial;
};
inline constexpr DemoController DemoControllers[] = {
    {"Haupteingang", 1, "0000000000000101"},
    {"Lager", 2, "0000000000000102"},
};

// True when dir/file exists already (then the demo leaves it as it is).
bool DemoDatabaseExists(const QString& dir, const QString& file);

// Creates dir/file and fills it, the network reached at interfaceAddress; ClientDatabase must be
// a closed client database and stays open on the new file. False with the reason when a step
// failed.
bool CreateDemoDatabase(const QString& dir, const QString& file, const QString& interfaceAddress, QString& error);

} // namespace tav::demo
