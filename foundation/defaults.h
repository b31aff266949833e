#pragma once
// Installation-wide settings in the table tbldefaults: key and text value, read and written in
// transaction 14 of ClientDatabase. Reading a missing key stores the reader's default. Booleans
// are the translated words for "Ja" and "Nein", integers decimal text. Database errors are
// swallowed: a reader gets its default, a writer's change is rolled back, nothing is shown (also
// while the database cannot be reached); the engine's text goes to the trace.
#include <QString>

namespace tav {

QString GetDefault(const QString& key, const QString& defaultValue);
// true when the value was stored.
bool SetDefault(const QString& key, const QString& value);

bool GetDefaultBool(const QString& key, bool defaultValue);
void SetDefaultBool(const QString& key, bool value);

// A stored text that is not an integer reads as 0.
int GetDefaultInt(const QString& key, int defaultValue);
bool SetDefaultInt(const QString& key, int value);

// A setting that a path which must not wait for the database reads (an input's alarm, a line
// event): read once and kept. A failed read keeps the last value (the default before the first)
// and is traced; the next read is ReloadKeptDefaults (when the database answers again) or the
// first use on another database. SetDefault of the key keeps the value written; a change made
// at another workstation is seen after ReloadKeptDefaults or a restart.
QString KeptDefault(const QString& key, const QString& defaultValue);
int KeptDefaultInt(const QString& key, int defaultValue);
void ReloadKeptDefaults();

QString BoolToJaNein(bool value);     // the translation of "Ja" or "Nein"
bool JaNeinToBool(const QString& text); // "JA" true, "NEIN" false, else the translated yes

int BoolToInt(bool value);  // 1 or 0
bool IntToBool(int value);  // true only for 1

} // namespace tav
