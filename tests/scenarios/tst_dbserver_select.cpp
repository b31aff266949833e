// The database selection on a real Firebird server of the test's own: the server dialog lists the
// database files of a folder on the server's host through the database service, files made
// through the server appear there, and the database chosen is attached through the server.
#include "tests/scenarios/fbserverprocess.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbbackup.h"
#include "foundation/dbselect.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/startup.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace tav;
using namespace tav::test;
using tavtest::FirebirdServerProcess;

namespace {

const QString ServerAddress = QStringLiteral("127.0.0.58");
const QString ServerPassword = QStringLiteral("Srv-0815");

QStringList listed(const QListWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// A picture of the dialog in the build folder, to look at.
void saveShot(QWidget* w, const QString& name)
{
    w->grab().save(QStringLiteral(TAV_BINARY_DIR "/") + name);
}

} // namespace

class TestDbServerSelect : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServerProcess> m_server;
    QTemporaryDir m_ini;

private slots:
    void initTestCase()
    {
        PrepareTestEngine();
        SetCommandLine({QStringLiteral("INIDIR=") + m_ini.path()});
        m_server = std::make_unique<FirebirdServerProcess>(ServerAddress, ServerPassword);
        if (!m_server->ok())
            QSKIP(qPrintable(QStringLiteral("no Firebird server of the test's own: ") + m_server->error()));
    }

    void cleanupTestCase()
    {
        Startup().chooseDatabase = nullptr;
        SetBackupInfoWindow({});
        m_server.reset();
    }

    // "Vorhandene Datenbank zur Auswahl hinzufügen", on a server: the browse lists the files made
    // through the server in the server's folder (a file made meanwhile too, nothing that is not a
    // database), the one picked becomes the entry under the answering server, and the selection
    // hands it out so that the connection goes through the server.
    void serverFilesOfferedAndAttached()
    {
        ScopedDbService service({}, ServerPassword);
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        const QString folder = m_server->dataDir() + QStringLiteral("/standorte");
        QVERIFY(QDir().mkpath(folder));
        for (const QString& name : {QStringLiteral("ZENTRALE.FDB"), QStringLiteral("Filiale Süd.FDB")})
            QVERIFY2(CreateNewDatabase(ServerAddress, folder, name), qPrintable(ui.texts().join(u'|')));
        {
            QFile other(folder + QStringLiteral("/ZENTRALE.BCK"));
            QVERIFY(other.open(QIODevice::WriteOnly));
        }
        InstallDatabaseSelection();

        QStringList firstList, secondList;
        OnModal<Tfdbchoose>([&](Tfdbchoose* d) {
            OnModal<TFDbGet1>([&](TFDbGet1* get) {
                OnModal<Tfchoosedb>([&](Tfchoosedb* choose) {
                    choose->edServer->setText(ServerAddress);
                    choose->edPath->setText(folder);
                    QTest::mouseClick(choose->btnBrowse, Qt::LeftButton);
                    firstList = listed(choose->lbServerFiles);
                    // A database made through the server meanwhile is there at the next browse.
                    QVERIFY(CreateNewDatabase(ServerAddress, folder, QStringLiteral("AUSSENLAGER.FDB")));
                    QTest::mouseClick(choose->btnBrowse, Qt::LeftButton);
                    secondList = listed(choose->lbServerFiles);
                    const QList<QListWidgetItem*> item = choose->lbServerFiles->findItems(QStringLiteral("ZENTRALE.FDB"),
                                                                                           Qt::MatchExactly);
                    QCOMPARE(item.size(), 1);
                    choose->lbServerFiles->setCurrentItem(item.first());
                    QCOMPARE(choose->edDatabase->text(), QStringLiteral("ZENTRALE.FDB"));
                    saveShot(choose, QStringLiteral("dbserver_select_files.png"));
                    emit choose->lbServerFiles->itemDoubleClicked(item.first());
                });
                QTest::mouseClick(get->btnServer, Qt::LeftButton);
            });
            QTest::mouseClick(d->btnAdd, Qt::LeftButton);
            QTreeWidgetItem* current = d->tvDatabases->currentItem();
            QVERIFY(current);
            QCOMPARE(current->text(0), QStringLiteral("ZENTRALE.FDB"));
            QCOMPARE(current->parent()->text(0), folder);
            QCOMPARE(current->parent()->parent()->data(0, Qt::UserRole).toInt(), int(TDbTreeNode::ReachableServer));
            saveShot(d, QStringLiteral("dbserver_select_tree.png"));
            emit d->tvDatabases->itemDoubleClicked(current, 0);
        });
        QString server, dir, name;
        QVERIFY2(Startup().chooseDatabase(server, dir, name), qPrintable(ui.texts().join(u'|')));
        QCOMPARE(firstList, (QStringList{QStringLiteral("Filiale Süd.FDB"), QStringLiteral("ZENTRALE.FDB")}));
        QCOMPARE(secondList, (QStringList{QStringLiteral("AUSSENLAGER.FDB"), QStringLiteral("Filiale Süd.FDB"),
                                          QStringLiteral("ZENTRALE.FDB")}));
        QCOMPARE(server + u'|' + dir + u'|' + name, ServerAddress + u'|' + folder + QStringLiteral("|ZENTRALE.FDB"));
        QVERIFY(service.requests().contains(QStringLiteral("LDB %1/").arg(folder)));

        // The connection the start-up makes with it is a remote one to that file on the server;
        // the file made through the server writes through to the disk.
        TTavClientDatabase db;
        QVERIFY2(db.Connect(server, dir, name, false), qPrintable(ui.texts().join(u'|')));
        QCOMPARE(QueryRows(db, QStringLiteral("select trim(a.mon$remote_protocol), trim(d.mon$database_name), "
                                              "d.mon$forced_writes from mon$attachments a cross join mon$database d "
                                              "where a.mon$attachment_id = current_connection")),
                 QStringList{QStringLiteral("TCPv4|") + folder + QStringLiteral("/ZENTRALE.FDB|1")});
        // While the server has the file open, the embedded engine on the server's host is refused
        // it: the two never write one file with two lock tables.
        {
            TTavBaseDatabase embedded;
            QString refused;
            try {
                embedded.Open(folder + QStringLiteral("/ZENTRALE.FDB"), ServerPassword);
            } catch (const EDatabaseError& e) {
                refused = e.message();
            }
            QVERIFY2(refused.contains(QStringLiteral("already opened")), qPrintable(refused));
        }
        db.Close();
        QCOMPARE(ui.texts(QStringLiteral("information")), QStringList());
        QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList());
    }

    // A folder the server's host does not have: the service says so, nothing is listed and the
    // dialog stays open for another path.
    void missingServerFolderIsSaid()
    {
        ScopedDbService service({}, ServerPassword);
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        Tfchoosedb choose(false, false);
        choose.edServer->setText(ServerAddress);
        choose.edPath->setText(m_server->dataDir() + QStringLiteral("/fehlt"));
        QVERIFY(!choose.BrowseServer(ServerAddress));
        QCOMPARE(choose.lbServerFiles->count(), 0);
        QCOMPARE(ui.texts(QStringLiteral("information")).size(), 1);
        QVERIFY2(ui.texts(QStringLiteral("information")).first().contains(QStringLiteral("Ordner nicht gefunden")),
                 qPrintable(ui.texts().join(u'|')));
    }
};

QTEST_MAIN(TestDbServerSelect)
#include "tst_dbserver_select.moc"
