#pragma once
// The base schema of an installation's database (the creation script), creating a new database
// file, filling it with the script and its default rows, and dropping a database file. A new
// database has no DBState: the schema upgrade brings it to the current version at its first start.
#include <QString>
#include <QStringList>

namespace tav {

class TTavBaseDatabase;

// Creates the database file (SYSDBA with the password from the database service, page size 4096,
// dialect 3). An empty password ends with false; an error shows "Fehler %" and gives false.
bool CreateDatabaseFile(const QString& server, const QString& dir, const QString& fileName);

// Runs the creation script on the new file, inserts the default rows and sends CRT for it.
// A failing statement shows "Fehler beim Erzeugen der Datenbank %|%|%" and gives false.
bool CreateTablesInDatabase(const QString& server, const QString& dir, const QString& fileName);

// The statements of the creation script in execution order.
QStringList CreateTables();

// The name a new database gives the standard time model: "immer" for the German language (1031),
// "always" for any other.
QString StandardTimeModelName(int languageId);
// The name in the language the program's texts appear in (TextLanguageId): a database made where
// the programs show German names its model "immer".
QString StandardTimeModelName();
// The standard time model among the names of tblshift, whatever language made the database: the
// name of the current language first, then that of the other language, then the translation of
// "immer"; compared ignoring case, the stored spelling is returned. Empty when there is none.
QString FindStandardTimeModel(const QStringList& shiftNames);

// The default time model ("immer", or "always" outside German) with its one time range on an
// attached database. A failing row shows "Fehler beim Anlegen der Standardwerte %|%|%" and the
// next row is still tried; false when any row failed. databaseName is only used in the message.
bool InsertDefaultRows(TTavBaseDatabase& database, const QString& databaseName);

// Opens the file through the database service (ODB), drops it and tells the service (DDB).
// An error shows "Fehler %" and gives false.
bool DropDatabase(const QString& server, const QString& dir, const QString& fileName);

// "New database": creates the file and its tables. When the file cannot be created (for example
// because it exists) nothing else happens; only a file this call created is dropped again when
// the script fails.
bool CreateNewDatabase(const QString& server, const QString& dir, const QString& fileName);

} // namespace tav
