/*
 * Builds controllers for a test by writing their files from JSON and sending them through the
 * editor's own store and import, so the tables hold what a real import leaves. A test calls setUp
 * first and checks its answer, then importController or twoControllers, and tearDown last. The
 * files go to the configuration folder, from there into the files table under the controller's id,
 * and are imported from that table. Import, row helpers and editor share transaction transdlg, so
 * a test sees its changes before they are committed. Only twoControllers commits, which makes its
 * result the state a later rollback returns to.
 */
#pragma once
// The fixture of the controller editor tests: an upgraded database, a configuration folder of
// the test's own, scripted boxes, and controllers imported from hardware descriptions written
// with the configuration tool stand-in's writer.
//
// Controller "ZA": gates 0 to 2 (gate 2 depends on gate 1, gate 1 holds function 9), line 0 on
// gates 0 and 1, line 1 on gates 0 and 2; functions with exclusions. Controller "ZB": one gate.
// Both carry gate and area authorizations, event-time models, port e-mails and queue rows.
#include "controllers/filestore.h"
#include "controllers/gateeditor.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "outside/cfgtool/hwinfwriter.h"
#include "outside/tavapifile/tavapifile.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace gateeditortest {

using namespace tav;
using tav::test::ScopedTestDatabase;

// The synchronisation id of the controllers' snc.sta.
inline const QByteArray kSyncId = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");

// Gate 2 nested in gate 1.
inline const QByteArray kGateLevels =
    "<hw><r restype=\"cR_BEREICH_ZK\" awbezeichnung=\"G0\"><r restype=\"cR_LESER_LINIE\"/></r>"
    "<r restype=\"cR_BEREICH_ZK\" awbezeichnung=\"G1\"><r restype=\"cR_LESER_LINIE\"/>"
    "<r restype=\"cR_BEREICH_ZK\" awbezeichnung=\"G2\"><r restype=\"cR_LESER_LINIE\"/></r></r></hw>";

inline const char* const kControllerA = R"({"gates": [
  {"sector": 0, "name": "Tor A", "lines": ["Leser 1", "Leser 2", "", ""], "functions": [
     {"name": "Zutritt", "id": 1, "exclusions": [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200],
      "attributes": [[1, 0, 257, 256, 0, 0, 0, 1]]},
     {"name": "Buero", "id": 2, "exclusions": [1]}]},
  {"sector": 1, "name": "Tor B", "lines": ["Leser 1", "", "Leser 3", ""], "functions": [
     {"name": "Verdeckt", "id": 9}, {"name": "Nacht", "id": 3, "exclusions": [2]}]},
  {"sector": 2, "name": "Tor C", "lines": ["", "Leser 2", "", ""], "functions": [{"name": "Tag", "id": 4}]}],
 "timeFunctions": [{"name": "Intervall", "key": "161001002003004005006255", "kind": 0}],
 "inputFunctions": [{"name": "Eingang", "key": "129001002003004005006255", "flag": 1}]})";

inline const char* const kControllerB = R"({"gates": [
  {"sector": 0, "name": "Tuer", "lines": ["L1", "", "", ""], "functions": [{"name": "Zutritt", "id": 1}]}]})";

// Text that does not parse gives an empty object and no error, so a typing mistake in a
// description shows up only later, as a controller without gates.
inline QJsonObject json(const char* text) { return QJsonDocument::fromJson(QByteArray(text)).object(); }

// Owns everything a test needs, with the editor declared last so that it is destroyed first even
// when tearDown was not reached.
class Fixture {
public:
    std::unique_ptr<ScopedTestDatabase> db;
    std::unique_ptr<ScopedScriptedUi> ui;
    std::unique_ptr<QTemporaryDir> app;
    std::unique_ptr<TGateEditor> editor;

    bool setUp()
    {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        // Stops before anything else is built; tearDown copes with that, since resetting an empty
        // pointer does nothing.
        if (!db->ok())
            return false;
        ui = std::make_unique<ScopedScriptedUi>();
        app = std::make_unique<QTemporaryDir>();
        // Set before the editor is created and before any file is written, so that both work in
        // the temporary folder and not in the user's own.
        SetSpecialFolder(SpecialFolder::AppData, app->path());
        editor = std::make_unique<TGateEditor>();
        // The editor opens its files table while it is being constructed, which needs the database
        // from above; an inactive table fails the setup.
        return editor->FilesTable().Active();
    }
    void tearDown()
    {
        // The editor goes before the rollback and the database because its tables work on both.
        // The temporary folder is removed last, after the path setting no longer points to it.
        editor.reset();
        if (ClientDatabase && ClientDatabase->InTransaction(transdlg))
            ClientDatabase->Rollback(transdlg);
        SetSpecialFolder(SpecialFolder::AppData, QString());
        ui.reset();
        db.reset();
        app.reset();
    }
    QString folder() const { return GetConfigDir(); }
    QString path(const QString& name) const { return JoinPath(folder(), name); }

    // Rows as the editor's transaction sees them, fields joined by "|", NULL as "-".
    static QStringList rows(const QString& sql, const TSqlParams& params = {})
    {
        QStringList result;
        TTavQuery q;
        // Must come before Open: in another transaction the query would miss rows not yet
        // committed.
        q.SetTransactionIndex(transdlg);
        q.SetSQL(sql);
        for (const TSqlParam& p : params)
            q.ParamByName(p.name).SetValue(p.value);
        q.Open();
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList fields;
            // A row with the fields ZA, 0 and NULL becomes "ZA|0|-". A field that really holds "-"
            // looks the same as NULL, and the row order is that of the SQL given.
            for (int i = 0; i < q.FieldCount(); ++i)
                fields << (q.Fields(i).IsNull() ? QStringLiteral("-") : q.Fields(i).AsString());
            result << fields.join(QLatin1Char('|'));
        }
        return result;
    }
    static int count(const QString& table, const QString& zelId)
    {
        // A table name cannot be a bound parameter and is put into the text, while the controller
        // id is bound.
        return SqlQuery(transdlg, QStringLiteral("select count(*) as n from %1 where zelid = :z").arg(table),
                        {{QStringLiteral("z"), zelId}})
            .First()[QStringLiteral("n")]
            .AsInteger();
    }
    // Stays uncommitted until the test or the editor ends the transaction.
    static void exec(const QString& sql) { SqlExec(transdlg, sql); }

    // hw.sta with the single-controller field; an empty optional writes no file.
    bool writeHwSta(int single) const
    {
        // Starts from no file, so nothing of an earlier controller is left over. The same is done
        // for snc.sta.
        QFile::remove(path(QStringLiteral("hw.sta")));
        int32_t h = 0;
        QByteArray rec(TAVFILE_HWSTA_SIZE, '\0');
        rec[0] = char(single);
        // One record between open and close; the result of closing counts too, so a file that
        // could not be finished is a failure.
        return TavOpenFile(3, 1, QFile::encodeName(path(QStringLiteral("hw.sta"))).constData(), TAVFILE_TYPE_HWSTA, 'w', &h) == 0 &&
               TavFileAddRecord(h, TAVFILE_KIND_RECORD, rec.constData(), rec.size()) == 0 && TavCloseFile(h) == 0;
    }
    // snc.sta as the tool leaves it: the synchronisation id at 76.
    bool writeSncSta() const
    {
        QFile::remove(path(QStringLiteral("snc.sta")));
        int32_t h = 0;
        QByteArray rec(TAVFILE_SNCSTA_SIZE, '\0');
        // The id is exactly 16 bytes long and fills bytes 76 to 91. One of another length would
        // change the size of the record, as replace does not keep it.
        rec.replace(76, 16, kSyncId);
        return TavOpenFile(3, 1, QFile::encodeName(path(QStringLiteral("snc.sta"))).constData(), TAVFILE_TYPE_SNCSTA, 'w', &h) == 0 &&
               TavFileAddRecord(h, TAVFILE_KIND_RECORD, rec.constData(), rec.size()) == 0 && TavCloseFile(h) == 0;
    }
    // The tool's files of a controller in the configuration folder.
    bool writeDescription(const QJsonObject& description, int single = 1, const QByteArray& levels = kGateLevels) const
    {
        // The temporary folder starts out empty, so the configuration folder has to exist before
        // the first file is written.
        ForceFolder(folder());
        return cfgtool::WriteHwInf(path(QStringLiteral("hw.inf")), cfgtool::HwInfFromJson(description)) &&
               (single < 0 || writeHwSta(single)) && writeSncSta() &&
               tav::test::WriteTestFile(path(QStringLiteral("hwjcsxml.xml")), levels) &&
               tav::test::WriteTestFile(path(QStringLiteral("hw.cfg")), QByteArray(1200, 'c'));
    }
    // Stores the folder's files and imports them as a new controller, in transdlg.
    bool importController(const QString& zelId, const QJsonObject& description, int single = 1)
    {
        if (!writeDescription(description, single))
            return false;
        // The import is given only the controller id, so the files have to be in the table first.
        // The next controller overwrites the same folder, after which the earlier one's files
        // exist only in the table.
        StoreControllerFiles(editor->FilesTable(), folder(), zelId, false);
        return editor->ImportHwInf(zelId, true);
    }
    // Both controllers with the rows that refer to them, committed.
    bool twoControllers()
    {
        if (!importController(QStringLiteral("ZA"), json(kControllerA)) ||
            !importController(QStringLiteral("ZB"), json(kControllerB), 0))
            return false;
        // Both controllers get the same person, area, shift and pass, so these rows differ by the
        // controller id alone. A change meant for ZA can then be checked against the untouched
        // rows of ZB.
        for (const char* zel : {"ZA", "ZB"}) {
            const QString z = QLatin1String(zel);
            const TSqlParams p{{QStringLiteral("z"), z}};
            SqlExec(transdlg, "insert into tblgatepers (zelid, gateid, reltype, persid) values (:z, 0, 5, 'P1')", p);
            SqlExec(transdlg,
                    "insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid, functionname) "
                    "values (:z, 0, 5, 'P1', -1, 1, 'Zutritt')",
                    p);
            SqlExec(transdlg, "insert into tblareagate (areaid, zelid, gateid) values ('A1', :z, 0)", p);
            SqlExec(transdlg, "insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values (:z, 0, 5, 'P1', 'S1')", p);
            SqlExec(transdlg, "insert into tblzeleventsshift (zelid, functionfield, typefield, shiftid) values (:z, 0, 5, 'S1')", p);
            SqlExec(transdlg,
                    "insert into tblportemail (zelid, zelno, input, portno, emailtype, subject) values (:z, 1, 'T', 0, 1, 'Alarm')", p);
            SqlExec(transdlg, "insert into tblzelprotocol (zelid, line1) values (:z, 1)", p);
            SqlExec(transdlg, "insert into tblpassline (zelid, lineno, passid) values (:z, 0, 'PASS')", p);
        }
        // For ZA only: P1 now has functions 1 and 2 on gate 0 and function 9 on gate 1, three rows
        // inserted here against one for ZB. There is no matching tblgatepers row for gate 1.
        SqlExec(transdlg,
                "insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid, functionname) "
                "values ('ZA', 0, 5, 'P1', -1, 2, 'Buero')");
        SqlExec(transdlg,
                "insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid, functionname) "
                "values ('ZA', 1, 5, 'P1', -1, 9, 'Verdeckt')");
        // From here on a rollback takes back the test's own changes but keeps both controllers.
        ClientDatabase->Commit(transdlg);
        return true;
    }
};

} // namespace gateeditortest
