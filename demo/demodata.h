#pragma once
// The demo installation's database: made through the database service and the creation script,
// upgraded, and filled the way an operator fills it through the programs: the organisation, three
// persons with transponders, the network of the controller simulator's default interface, its two
// controllers made with the configuration tool's default description (a door with four readers
// and the function "Zutritt") and addressed, the line parameters that let the control centre show
// who was read at each reader, authorization by areas with time control, an area with both doors,
// the office-hours time model, and the area links: the group "Verwaltung" with the standard time
// model, one person personally with office hours, one person not at all. The editors queue the
// complete configuration of both controllers, so "abarbeiten" carries it to the simulator. tavdemo
// runs it on first use; the demo scenario test runs the same.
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

// How a demo person is authorized in the demo area.
enum class DemoLink { Group, Personal, None };
struct DemoPerson {
    const char* persid;
    const char* firstName;
    const char* lastName;
    const char* keyNr; // 8 bytes, three decimal digits each: family 161, serial, 255
    DemoLink link;
};
inline constexpr DemoPerson DemoPersons[] = {
    {"Müller Anna", "Anna", "Müller", "161000000000018052086255", DemoLink::Group},
    {"Schäfer Jörg", "Jörg", "Schäfer", "161000000000018052087255", DemoLink::None},
    {"Weiß Lena", "Lena", "Weiß", "161000000000018052088255", DemoLink::Personal},
};
inline const QString DemoGroup = QStringLiteral("Verwaltung");
inline const QString DemoArea = QStringLiteral("Gebäude");
// Monday to Friday, 07:00 to 19:00: the personal link's time model.
inline const QString OfficeHoursModel = QStringLiteral("Bürozeiten");
// The line parameter of every reader line: its events are shown as "ZUTRITT".
constexpr int DemoLineParameter = 6;

// True when dir/file exists already (then the demo leaves it as it is).
bool DemoDatabaseExists(const QString& dir, const QString& file);

// Fills the database that ClientDatabase holds open, new and upgraded, as CreateDemoDatabase
// does; the network is reached at interfaceAddress. False with the reason when a step failed.
bool FillDemoDatabase(const QString& interfaceAddress, QString& error);

// Creates dir/file and fills it, the network reached at interfaceAddress; ClientDatabase must be
// a closed client database and stays open on the new file. The controllers' files are made in
// the configuration folder (GetConfigDir()). False with the reason when a step failed.
bool CreateDemoDatabase(const QString& dir, const QString& file, const QString& interfaceAddress, QString& error);

} // namespace tav::demo
