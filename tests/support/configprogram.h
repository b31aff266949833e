// The configuration program's surroundings as its start leaves them, for the tests of its main
// window: an ini folder and a program folder whose sys.ini names the import entries, a database at
// the programs' version, scripted message boxes and the administrator logged in.
#pragma once

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "foundation/userrights.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace tav::test {

class ConfigurationProgramSetup {
public:
    // Empty when everything is in place, else what failed.
    QString start()
    {
        SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
        SetSpecialFolder(SpecialFolder::Program, m_programDir.path());
        QFile ini(m_programDir.filePath("sys.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return QStringLiteral("sys.ini: ") + ini.errorString();
        ini.write("[System]\r\n$impfilenameold=Import QDX\r\n$impfilename=Import TavWin\r\n"
                  "$impfilenameact=Import Datenbank\r\n");
        ini.close();
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        if (!m_db->ok())
            return m_db->error();
        if (!UpgradeDatabase())
            return QStringLiteral("the schema upgrade failed");
        ClientDatabase->DataDir = m_db->dir();
        ClientDatabase->DatabaseName = m_db->fileName();
        m_ui = std::make_unique<ScopedScriptedUi>();
        CreateUserRights();
        if (!UserRights->SetCurrentUser(AdminUserName))
            return QStringLiteral("the administrator cannot log in");
        SetDefaultBool("AutoBck", false);
        return {};
    }

    // What start() set, taken back; the caller clears its own registrations first.
    void stop()
    {
        FreeUserRights();
        m_ui.reset();
        m_db.reset();
        SetSpecialFolder(SpecialFolder::Program, QString());
        ResetCommandLine();
    }

    ScopedTestDatabase& db() { return *m_db; }
    ScopedScriptedUi& ui() { return *m_ui; }
    QString iniDir() const { return m_iniDir.path(); }
    QString programDir() const { return m_programDir.path(); }

private:
    QTemporaryDir m_iniDir;
    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

} // namespace tav::test
