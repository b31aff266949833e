#pragma once
// Where a window opens and what is stored of it: the geometry of each form lives in the
// program's ini file, one section per form name with the keys "Width", "Height", "Left", "Top"
// (-1 when missing). The placement rules are pure functions so they are tested without a screen.
#include <QSize>
#include <QString>
#include <functional>

namespace tav {

struct TFormGeometry {
    int Left = -1;
    int Top = -1;
    int Width = -1;
    int Height = -1;
    bool operator==(const TFormGeometry&) const = default;
};

// The standard rule: stored size when stored (0 counts), else designed; stored position when
// stored, else centred on the primary screen when the form fits, else the designed position.
TFormGeometry RestoreDefaultRule(const TFormGeometry& stored, const TFormGeometry& designed, QSize primaryScreen);

// Centred forms: never larger than designed, always centred on the primary screen, stored
// position ignored, kept on the desktop (all monitors).
TFormGeometry RestoreCenterRule(const TFormGeometry& stored, const TFormGeometry& designed, QSize primaryScreen,
                                QSize desktop);

// The tray program's rule: sized as a centred form, stored position taken (0 when missing or
// negative), kept on the desktop; a left or top of 0 that the desktop check did not set is
// replaced by the centred position.
TFormGeometry RestorePassRule(const TFormGeometry& stored, const TFormGeometry& designed, QSize primaryScreen,
                              QSize desktop);

// Which rule the program's ordinary forms follow (the tray program switches to Pass at start).
enum class TFormGeometryRule { Standard, Pass };
void SetFormGeometryRule(TFormGeometryRule rule);
TFormGeometryRule GetFormGeometryRule();

// The geometry ini file: GetIniDir() + "/" + GetProgramIniName() unless a test set another.
QString FormGeometryIniFile();
void SetFormGeometryIniFile(const QString& fileName); // empty restores the program's file

// Reading and writing one form's section; false with the error text when the file cannot be
// read or written.
bool ReadFormGeometry(const QString& formName, TFormGeometry& stored, QString& error);
bool WriteFormGeometry(const QString& formName, const TFormGeometry& geometry, QString& error);

} // namespace tav
