#pragma once
// Installation-wide settings in the table tbldefaults: key and text value, read and written in
// transaction 14 of ClientDatabase. Reading a missing key stores the reader's default. Booleans
// are the translated words for "Ja" and "Nein", integers decimal text. Database errors are
// swallowed: a reader gets its default, a writer's change is rolled back, nothing is shown.
#include <QString>

namespace tav {

QString GetDefault(const QString& key, const QString& defaultValue);
void SetDefault(const QString& key, const QString& value);

bool GetDefaultBool(const QString& key, bool defaultValue);
void SetDefaultBool(const QString& key, bool value);

// A stored text that is not an integer reads as 0.
int GetDefaultInt(const QString& key, int defaultValue);
void SetDefaultInt(const QString& key, int value);

QString BoolToJaNein(bool value);     // the translation of "Ja" or "Nein"
bool JaNeinToBool(const QString& text); // "JA" true, "NEIN" false, else the translated yes

int BoolToInt(bool value);  // 1 or 0
bool IntToBool(int value);  // true only for 1

} // namespace tav
