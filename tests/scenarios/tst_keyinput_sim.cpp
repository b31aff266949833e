// Reading keys at a reader line of a simulated controller: key.sta is reset when the reading
// starts and polled until a key of the chosen line arrives.
#include "configuration/forms/keyinput.h"
#include "configuration/forms/persondlg.h"
#include "configuration/forms/personservices.h"
#include "configuration/keyinput.h"
#include "configuration/persons.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/defaults.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/support/modal.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace tav;
using tav::test::OnModal;

namespace {

const QString Transponder = QStringLiteral("a10a0b0c0d0000ff");
const QString Other = QStringLiteral("a1010203040000ff");
const QString KeypadCode = QStringLiteral("8112345fffffffff");
// Polls at most this often (a reading of key.sta answers at once; no timing involved).
constexpr int MaxPolls = 20;

QString keyNumberOf(const QString& hex)
{
    TKeyBytes k{};
    const QByteArray b = QByteArray::fromHex(hex.toLatin1());
    for (int i = 0; i < 8; ++i)
        k[i] = std::uint8_t(b[i]);
    return FormatKeyNumber(k);
}

} // namespace

class KeyInputSim : public tavtest::SyncFixture {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(startFixture(41)); }
    void cleanupTestCase() { stopFixture(); }
    void init()
    {
        resetFixture();
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
    }
    void cleanup()
    {
        ClientDatabase->Rollback(transdlg);
        endTest();
    }

    void keyOfAnotherLineIsIgnored()
    {
        TLineReader reader;
        QVERIFY(reader.Prepare(7, QStringLiteral("Z1"), 1, true));
        QVERIFY(reader.Start());
        QVERIFY(!reader.Poll()); // nothing presented yet
        // The simulator counts lines from 1: its line 3 is our line 2.
        QCOMPARE(present(3, Transponder).left(2), QStringLiteral("OK"));
        QVERIFY(!reader.Poll());
        QCOMPARE(present(2, Transponder).left(2), QStringLiteral("OK"));
        const auto key = reader.Poll();
        QVERIFY(key);
        QCOMPARE(key->keyNr, keyNumberOf(Transponder));
        QCOMPARE(key->keyType, 0);
        reader.Stop();
    }

    void startResetsTheLastKey()
    {
        QCOMPARE(present(2, Transponder).left(2), QStringLiteral("OK"));
        TLineReader reader;
        QVERIFY(reader.Prepare(7, QStringLiteral("Z1"), 1, true));
        QVERIFY(reader.Start());
        QVERIFY(!reader.Poll());
    }

    void readings_data()
    {
        QTest::addColumn<bool>("twice");
        QTest::addColumn<QStringList>("keys"); // presented in the readings, one per reading
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("keyType");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("transponder") << false << QStringList{Transponder} << true << 0 << QStringList{};
        QTest::newRow("keypad code") << false << QStringList{KeypadCode} << true << 1 << QStringList{};
        QTest::newRow("double, same key") << true << QStringList{Transponder, Transponder} << true << 0 << QStringList{};
        QTest::newRow("double, two keys") << true << QStringList{Transponder, Other} << false << 0
                                          << QStringList{QStringLiteral("Codes stimmen nicht überein !")};
    }
    void readings()
    {
        QFETCH(bool, twice);
        QFETCH(QStringList, keys);
        QFETCH(bool, ok);
        QFETCH(int, keyType);
        QFETCH(QStringList, warnings);
        TLineReader reader;
        QVERIFY(reader.Prepare(7, QStringLiteral("Z1"), 1, true));
        int reading = 0;
        QStringList prompts;
        QString keyNr;
        int type = -1;
        const bool got = ReadKeyAtLineWith(reader, twice, keyNr, type, [&](TLineReader& r, const QString& prompt) {
            prompts << prompt;
            std::optional<TLineKey> key;
            if (!r.Start())
                return key;
            present(2, keys.value(reading++));
            for (int i = 0; i < MaxPolls && !key; ++i)
                key = r.Poll();
            r.Stop();
            return key;
        });
        QCOMPARE(got, ok);
        QCOMPARE(prompts.first(), QStringLiteral("Bitte Berechtigung eingeben"));
        if (twice)
            QCOMPARE(prompts.value(1), QStringLiteral("Erneut eingeben.."));
        QCOMPARE(m_ui->texts(QStringLiteral("warning")), warnings);
        if (ok) {
            QCOMPARE(keyNr, keyNumberOf(keys.first()));
            QCOMPARE(type, keyType);
        }
    }

    // An interface that does not answer ends the reading at once: the window shown for the
    // connection closes by itself and never polls. Should it poll, ESC after half a minute ends
    // it and the test fails instead of hanging.
    void refusingInterface()
    {
        exec(QStringLiteral("delete from tblnetwork"));
        InsertZelNetNetwork(QStringLiteral("NET"), tavtest::ZelSim::LoopbackAddress(250));
        bool opened = false;
        auto escaped = std::make_shared<bool>(false);
        OnModal<Tfkeyinput1>([&opened, escaped](Tfkeyinput1* w) {
            opened = true;
            QTimer::singleShot(30000, w, [w, escaped] {
                *escaped = true;
                QTest::keyClick(w, Qt::Key_Escape);
            });
        }, 5000);
        QString keyNr;
        int type = -1;
        QVERIFY(!ReadKeyAtLine(false, 7, QStringLiteral("Z1"), 1, keyNr, type));
        QVERIFY(opened); // modal while it connects
        QVERIFY(!*escaped);
    }

    // End to end: the person editor reads a transponder at its chosen controller line, twice as
    // it asks; after OK the key is stored and the controller's key table is queued. The key is
    // presented while a reading window is open; a window still open after a minute gets ESC, so
    // a key that never arrives ends the test instead of hanging it.
    void personEditorCapturesAtTheController()
    {
        exec(QStringLiteral("insert into tblperson (persid, lastname) values ('PE', 'Erfasst')"));
        exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'PE')"));
        SetDefault(QStringLiteral("Inputgate"), QStringLiteral("Z1"));
        SetDefaultInt(QStringLiteral("Inputline"), 1);
        const TPersonEditorServices saved = PersonEditorServices();
        InstallPersonEditorServices();
        QStringList prompts;
        QElapsedTimer since;
        since.start();
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* w = qobject_cast<Tfkeyinput1*>(QApplication::activeModalWidget());
            if (!w)
                return;
            if (since.elapsed() > 60000) {
                QTest::keyClick(w, Qt::Key_Escape);
                return;
            }
            const QString prompt = w->LblPrompt->text();
            if (!prompts.contains(prompt))
                prompts << prompt;
            // Again and again while the window reads: the reading resets the last key when it
            // starts, which may be after the window showed.
            present(2, Transponder);
        });
        answer.start(100);
        {
            Tfpersondlg dlg;
            dlg.show();
            QVERIFY(dlg.SelectPerson(QStringLiteral("PE")));
            dlg.RbController->click();
            m_ui->pushAnswer(QStringLiteral("7")); // the plant password
            dlg.BtnCapture->click();
            answer.stop();
            QCOMPARE(prompts, (QStringList{QStringLiteral("Bitte Berechtigung eingeben"), QStringLiteral("Erneut eingeben..")}));
            QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{});
            QCOMPARE(dlg.Lboxkey->Rows().RowCount(), 1);
            dlg.OKPanel->OKButton()->click();
            QVERIFY(dlg.Committed());
        }
        SetPersonEditorServices(saved);
        QCOMPARE(m_db->rows(QStringLiteral("select persid, keynr, keytype, keystate, validnr from tblkey")),
                 QStringList{QStringLiteral("PE|") + keyNumberOf(Transponder) + QStringLiteral("|0|0|1")});
        QCOMPARE(queue(), QStringList{QStringLiteral("Z1|2")});
        exec(QStringLiteral("delete from tblkey"));
        exec(QStringLiteral("delete from tblgatepers"));
        exec(QStringLiteral("delete from tblperson"));
    }

private:
    QString present(int simLine, const QString& hex) { return sim.control(QStringLiteral("key %1/1 %2 %3").arg(ip).arg(simLine).arg(hex)); }
};

QTEST_MAIN(KeyInputSim)
#include "tst_keyinput_sim.moc"
