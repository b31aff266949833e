#pragma once
// Files and folders of a test: the build's program folder and small file helpers.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace tav::test {

// Where the programs, stand-ins and libraries of this build are: TAV_BIN (set by CTest), else the
// build folder's bin/.
QString BinaryFolder();

// Writes content to path, making the missing folders; false when that fails.
[[nodiscard]] bool WriteTestFile(const QString& path, const QByteArray& content);
// The content of path; "<missing>" when it cannot be read, so a missing file never compares
// equal to an expected content (not even to an empty one).
QByteArray ReadTestFile(const QString& path);

// The environment of a program started by a test as a user starts it: offscreen, its home,
// configuration and data folders below home, and its engine folders its own choice (the test's
// engine variables are not passed on).
QProcessEnvironment ProgramEnvironment(const QString& home);

} // namespace tav::test
