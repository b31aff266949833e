// Key input without a controller: the desktop reader capture window by reader kind, the Double
// rule, the reader kind and code type choosers, the key status record and the checks made
// before a controller line is connected.
#include "configuration/forms/keyinput.h"
#include "configuration/keyinput.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedTestDatabase;

// Types keys into the desktop reader window, feeds prepared texts to the reading routine, clicks
// through the two chooser forms, decodes status records and lets a line reader refuse to start.
// The tests with a _data function run once per row, and the column names there must match the
// QFETCH names in the test. One upgraded test database is made before the first test and dropped
// after the last; only the checks before connecting fill tables in it. Messages go to a scripted
// user interface, so a test can compare what was said without a person answering.
class TestKeyInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }

    void desktopReaders_data();
    void desktopReaders();
    void escapeGivesNothing();
    void doubleReading_data();
    void doubleReading();
    void readerKindDecision_data();
    void readerKindDecision();
    void readerKindChooserForm();
    void codeTypeChooser();
    void statusRecord_data();
    void statusRecord();
    void checksBeforeConnecting_data();
    void checksBeforeConnecting();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestKeyInput::initTestCase()
{
    // The upgrade runs on top of the base schema, so the order of these steps matters. A failed
    // check in initTestCase makes Qt Test skip every test function, so none of them meets a null
    // or half-built database.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Keys are typed one by one; "closesAt" is the number of keys after which the window closed
// (0: still open after all of them).
void TestKeyInput::desktopReaders_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("keys"); // "~" stands for Shift, "\n" for Enter
    QTest::addColumn<int>("closesAt");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("keyNr");

    // Eighteen characters are offered, but the window closes at the 16th, so the final "01" is
    // never typed and must not appear in the raw text.
    QTest::newRow("1 contact key: more than 15") << 1 << "0123456789ABCDEF01" << 16 << "0123456789ABCDEF"
                                                  << FormatKeyNumber(HexTextToKey(QStringLiteral("0123456789ABCDEF")));
    // With closesAt 0 the key number is not compared, which is why the last column may stay empty
    // here.
    QTest::newRow("1 contact key: 15 keep it open") << 1 << "0123456789ABCDE" << 0 << "0123456789ABCDE" << QString();
    // Closes on length alone: the 14th character ends the reading without Enter, and the trailing
    // "99" is never sent.
    QTest::newRow("2 PS/2 EM: exactly 14") << 2 << "00001A2B3C4D5E99" << 14 << "00001A2B3C4D5E"
                                            << FormatKeyNumber(ReaderCodeToKey(QStringLiteral("00001A2B3C4D5E")));
    // The count of 10 covers eight code characters, one Shift and Enter. Shift counts as a key
    // press but leaves nothing in the raw text, and "FF" after Enter is not typed.
    QTest::newRow("3 USB EM: codes up to Enter") << 3 << "1A~2B3C4D\nFF" << 10 << "1A2B3C4D"
                                                  << FormatKeyNumber(ReaderCodeToKey(QStringLiteral("1A2B3C4D")));
    // The expected value is built by a lambda called on the spot: bytes 1 and 4 change places,
    // then 2 and 3, while byte 0 and those after 4 stay as ReaderCodeToKey left them.
    QTest::newRow("4 Mifare old: bytes 1 to 4 reversed") << 4 << "01020304\n" << 9 << "01020304" << [] {
        TKeyBytes k = ReaderCodeToKey(QStringLiteral("01020304"));
        std::swap(k[1], k[4]);
        std::swap(k[2], k[3]);
        return FormatKeyNumber(k);
    }();
    // The key number writes each byte as three decimal digits: 161, then 0A 0B 0C 0D as 010 011
    // 012 013, then 000 000 255.
    QTest::newRow("5 Mifare unencrypted") << 5 << "0A0B0C0D\n" << 9 << "0A0B0C0D" << "161010011012013000000255";
    // The raw text keeps the leading X; only the conversion drops it. 0A to 0E become 010 to 014,
    // and there is no 161 or 182 in front as with kinds 5 and 7.
    QTest::newRow("6 special programming drops the first") << 6 << "X0A0B0C0D0E\n" << 12 << "X0A0B0C0D0E"
                                                           << "010011012013014000000255";
    QTest::newRow("7 Mifare encrypted") << 7 << "0A0B0C0D\n" << 9 << "0A0B0C0D" << "182010011012013000000255";
}

namespace {

// The events are delivered before keyClick returns, so the caller can test the window's visibility
// right after each key.
void typeKey(QWidget* w, QChar c)
{
    if (c == u'~')
        QTest::keyClick(w, Qt::Key_Shift);
    else if (c == u'\n')
        QTest::keyClick(w, Qt::Key_Return);
    else
        QTest::keyClick(w, c.toLatin1());
}

} // namespace

void TestKeyInput::desktopReaders()
{
    QFETCH(int, kind);
    QFETCH(QString, keys);
    QFETCH(int, closesAt);
    QFETCH(QString, raw);
    QFETCH(QString, keyNr);
    Tfkeyinput2 window(kind);
    window.show();
    window.EdKey->setFocus();
    int closed = 0;
    // Stops at the key that closed the window, so "closed" is a count starting at 1, and 0 is free
    // to mean that it is still open.
    for (int i = 0; i < keys.size() && closed == 0; ++i) {
        typeKey(window.EdKey, keys[i]);
        if (!window.isVisible())
            closed = i + 1;
    }
    QCOMPARE(closed, closesAt);
    if (closed)
        QCOMPARE(window.result(), int(QDialog::Accepted));
    // Checked for open windows too: what was typed so far is readable before the reading is
    // complete.
    QCOMPARE(window.Text(), raw);
    if (closesAt)
        QCOMPARE(ConvertReaderText(kind, window.Text()), keyNr);
}

void TestKeyInput::escapeGivesNothing()
{
    for (int kind : {1, 2, 3}) {
        Tfkeyinput2 window(kind);
        window.show();
        // Four characters stay below the 16 and 14 that close kinds 1 and 2, and no Enter is sent
        // for kind 3, so the window is still open when Escape arrives.
        QTest::keyClicks(window.EdKey, QStringLiteral("0A0B"));
        QTest::keyClick(window.EdKey, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
        QCOMPARE(window.result(), int(QDialog::Rejected));
        QCOMPARE(window.Text(), QString());
    }
}

void TestKeyInput::doubleReading_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("twice");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QStringList>("prompts");

    // Both prompts in the order they are asked. Rows that end after one reading expect only the
    // first, taken with mid(0, 1).
    const QStringList card{"Bitte Karte auflegen. Abbruch mit ESC", "Karte nochmal auflegen. Abbruch mit ESC"};
    QTest::newRow("same card twice") << 5 << true << QStringList{"0A0B0C0D", "0A0B0C0D"} << true << "0A0B0C0D" << card;
    QTest::newRow("two cards") << 5 << true << QStringList{"0A0B0C0D", "0A0B0C0E"} << false << "" << card;
    // Success with an empty raw text: the raw text is handed out only when two readings agreed.
    QTest::newRow("once: no raw text") << 5 << false << QStringList{"0A0B0C0D"} << true << "" << card.mid(0, 1);
    QTest::newRow("nothing read") << 5 << true << QStringList{""} << false << "" << card.mid(0, 1);
    // The reading itself worked, but "12" yields no key number, so the call fails without a second
    // prompt.
    QTest::newRow("unconvertible text") << 5 << false << QStringList{"12"} << false << "" << card.mid(0, 1);
    QTest::newRow("contact key prompts") << 1 << true << QStringList{"0102030405", "0102030405"} << true << "0102030405"
                                         << QStringList{"Bitte Schlüssel auflegen. Abbruch mit ESC",
                                                        "Schlüssel nochmal auflegen. Abbruch mit ESC"};
}

void TestKeyInput::doubleReading()
{
    QFETCH(int, kind);
    QFETCH(bool, twice);
    QFETCH(QStringList, texts);
    QFETCH(bool, ok);
    QFETCH(QString, raw);
    QFETCH(QStringList, prompts);
    ScopedScriptedUi ui;
    QStringList asked;
    // Start values a reading would not produce: they show that a failed call leaves the key number
    // alone and that a successful one really sets the key type to 0.
    QString keyNr = QStringLiteral("unchanged"), rawText;
    int keyType = -1;
    // The callback takes the place of the window. The prompt is noted first, so the first call
    // reads index 0; value() gives an empty text past the end, and a surplus call shows up in the
    // prompt comparison.
    const bool got = ReadDesktopReaderWith(kind, twice, keyNr, rawText, keyType, [&](const QString& prompt) {
        asked << prompt;
        return texts.value(asked.size() - 1);
    });
    QCOMPARE(got, ok);
    QCOMPARE(asked, prompts);
    QCOMPARE(rawText, raw);
    QCOMPARE(keyNr, ok ? ConvertReaderText(kind, texts.first()) : QStringLiteral("unchanged"));
    if (ok)
        QCOMPARE(keyType, 0);
    // The warning before reading is the only message; a difference is not reported.
    QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{ReaderWarning(kind)});
}

void TestKeyInput::readerKindDecision_data()
{
    QTest::addColumn<QString>("checked"); // families: c e u s m; sub-choices: U (unencrypted) V (encrypted)
    QTest::addColumn<int>("kind");
    QTest::newRow("none") << "" << 0;
    QTest::newRow("PS/2 contact") << "c" << 1;
    QTest::newRow("PS/2 EM") << "e" << 2;
    QTest::newRow("USB EM") << "u" << 3;
    QTest::newRow("special") << "s" << 6;
    QTest::newRow("Mifare without sub-choice") << "m" << 0;
    QTest::newRow("Mifare unencrypted") << "mU" << 5;
    QTest::newRow("Mifare encrypted") << "mV" << 7;
    // A sub-choice counts only together with the Mifare family: "eV" gives 2 and "V" alone gives
    // 0, whereas "mV" gives 7. No row yields kind 4.
    QTest::newRow("sub-choice kept, PS/2 EM checked") << "eV" << 2;
    QTest::newRow("sub-choice kept, USB EM checked") << "uU" << 3;
    QTest::newRow("sub-choice kept, nothing else") << "V" << 0;
}

void TestKeyInput::readerKindDecision()
{
    QFETCH(QString, checked);
    QFETCH(int, kind);
    // Each of the seven flags is set from its letter. The search is case-sensitive, so "uU" sets
    // usbEm and mifareUnencrypted, not one flag twice.
    TReaderChoice c;
    c.ps2Contact = checked.contains(u'c');
    c.ps2Em = checked.contains(u'e');
    c.usbEm = checked.contains(u'u');
    c.usbSpecial = checked.contains(u's');
    c.usbMifare = checked.contains(u'm');
    c.mifareUnencrypted = checked.contains(u'U');
    c.mifareEncrypted = checked.contains(u'V');
    QCOMPARE(DecideReaderKind(c), kind);
}

void TestKeyInput::readerKindChooserForm()
{
    ScopedScriptedUi ui;
    TFChooseKeybInputNew form;
    form.show();
    QVERIFY(!form.GbMifare->isVisible());
    // A Qt radio button reacts only on its indicator or text, while mouseClick aims at the middle
    // of the widget by default. Six pixels from the left edge hits the indicator however wide the
    // button is.
    QTest::mouseClick(form.RbUsbMifare, Qt::LeftButton, {}, QPoint(6, form.RbUsbMifare->height() / 2));
    QVERIFY(form.GbMifare->isVisible());
    QTest::mouseClick(form.RbEncrypted, Qt::LeftButton, {}, QPoint(6, form.RbEncrypted->height() / 2));
    QCOMPARE(form.Kind(), 7);
    form.grab().save(QStringLiteral(TAV_BINARY_DIR "/choosekeybinputnew-mifare.png"));
    // Another family hides the group; its choice stays but no longer counts.
    QTest::mouseClick(form.RbPs2Em, Qt::LeftButton, {}, QPoint(6, form.RbPs2Em->height() / 2));
    QVERIFY(!form.GbMifare->isVisible());
    QVERIFY(form.RbEncrypted->isChecked());
    QCOMPARE(form.Kind(), 2);

    // OK without a choice stays open with the information.
    TFChooseKeybInputNew empty;
    empty.show();
    QTest::mouseClick(empty.OKPanel->OKButton(), Qt::LeftButton);
    QVERIFY(empty.isVisible());
    // The list covers the whole test, so this also proves that the first form gave no information
    // message.
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Sie müssen eine Eingabesytem auswählen")});
}

void TestKeyInput::codeTypeChooser()
{
    // The click must be arranged before ChooseCodeType is called, because that call returns only
    // once its dialog has closed. OK gives the item index plus one, so the preset index 0 returns
    // 1 and index 1 returns 2; Cancel returns 0.
    OnModal<TFChooseCodeInput>([](TFChooseCodeInput* f) { QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton); });
    QCOMPARE(ChooseCodeType(), 1);
    OnModal<TFChooseCodeInput>([](TFChooseCodeInput* f) {
        f->RgCodeType->SetItemIndex(1);
        QTest::mouseClick(f->OKPanel->OKButton(), Qt::LeftButton);
    });
    QCOMPARE(ChooseCodeType(), 2);
    OnModal<TFChooseCodeInput>([](TFChooseCodeInput* f) { QTest::mouseClick(f->OKPanel->CancelButton(), Qt::LeftButton); });
    QCOMPARE(ChooseCodeType(), 0);
}

void TestKeyInput::statusRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("keyNr"); // empty: no key
    QTest::addColumn<int>("keyType");

    // Byte 0 carries the line and bytes 12 to 19 the eight key bytes; the rest stays zero. The
    // other records are variations of this one.
    QByteArray transponder(20, '\0');
    transponder[0] = 1;
    const QByteArray key = QByteArray::fromHex("a10a0b0c0d0000ff");
    transponder.replace(12, 8, key);
    QByteArray code = transponder;
    // The first key byte decides the type in these rows: 0xa1 gives type 0, 0x81 gives type 1. The
    // bytes 81 12 34 5f read as 129 018 052 095.
    code.replace(12, 8, QByteArray::fromHex("8112345fffffffff"));
    QByteArray empty(20, '\0');
    empty[0] = 1;
    QTest::newRow("transponder at the line") << transponder << 1 << "161010011012013000000255" << 0;
    QTest::newRow("transponder at another line") << transponder << 2 << "" << 0;
    QTest::newRow("keypad code") << code << 1 << "129018052095255255255255" << 1;
    QTest::newRow("no key") << empty << 1 << "" << 0;
    // One byte less cuts off the last key byte, and the record must then give no key, not a
    // partial one.
    QTest::newRow("short record") << transponder.left(19) << 1 << "" << 0;
}

void TestKeyInput::statusRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(int, line);
    QFETCH(QString, keyNr);
    QFETCH(int, keyType);
    const auto key = KeyOfStatusRecord(record, line);
    QCOMPARE(key ? key->keyNr : QString(), keyNr);
    if (key)
        QCOMPARE(key->keyType, keyType);
}

void TestKeyInput::checksBeforeConnecting_data()
{
    QTest::addColumn<QString>("zelId");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("fromSettings");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<QString>("info");

    // Z1 lies in zone NET, which has no row in tblnetwork, just like the zone of ZN. That only the
    // line warning appears shows that the line is checked before the network; Z0 shows the same
    // for the bus address.
    QTest::newRow("line -1 from the settings") << "Z1" << -1 << true << "Ungültige Linie" << "";
    QTest::newRow("line 4 given") << "Z1" << 4 << false << "Ungültige Linie" << "";
    QTest::newRow("unknown controller") << "ZX" << 1 << true << "Ungültige Steuerung !!" << "";
    QTest::newRow("bus address 0") << "Z0" << 1 << true << "Ungültige Steuerung !!\rBitte zuerst Steuerungsabgleich durchführen" << "";
    QTest::newRow("dial-up network") << "ZM" << 1 << true << "" << "Berechtigungen können nicht über DFÜ eingelesen werden";
    QTest::newRow("no network") << "ZN" << 1 << true << "" << "Berechtigungen können nicht über DFÜ eingelesen werden";
}

void TestKeyInput::checksBeforeConnecting()
{
    QFETCH(QString, zelId);
    QFETCH(int, line);
    QFETCH(bool, fromSettings);
    QFETCH(QString, warning);
    QFETCH(QString, info);
    // Runs for each data row, so the rows of the previous run must go before the same controllers
    // are inserted again.
    m_db->clearTables({"tblzel", "tblnetwork"});
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('MODEM', 0, '0815', '')"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z1', 'NET', 1)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z0', 'NET', 0)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('ZM', 'MODEM', 1)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('ZN', 'NONE', 1)"));
    ScopedScriptedUi ui;
    TLineReader reader;
    QVERIFY(!reader.Prepare(7, zelId, line, fromSettings));
    // Compares whole lists: one refusal gives exactly one message, of one kind, and the other list
    // must stay empty.
    QCOMPARE(ui.texts(QStringLiteral("warning")), warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(ui.texts(QStringLiteral("information")), info.isEmpty() ? QStringList() : QStringList{info});
    // Nothing was connected: polling finds nothing and does not try.
    QVERIFY(!reader.Poll());
    ClientDatabase->Rollback(transdlg);
}

// QTEST_MAIN sets up a QApplication, which the windows in these tests need. The moc output is
// included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestKeyInput)
#include "tst_keyinput.moc"
