// Hardware description: gates and their nesting read from the controller's XML description.
#include "foundation/hwdesc.h"

#include "foundation/cmdline.h"
#include "foundation/platform/paths.h"
#include "tests/support/scopedhook.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;

// Runs ReadGateLevels on small XML files and HasReaderLine on documents parsed in memory. The two
// belong together: the gates tables expect an element to be listed only if a reader line can be
// reached below it.
class TestHwDesc : public QObject {
    Q_OBJECT

private:
    // Shared by the tests that need files; the folder and its contents are removed when the test
    // object is destroyed.
    QTemporaryDir m_dir;

    // Each call replaces the file of the same name, so no row sees the content of an earlier one.
    // The local QFile is closed on return, so the data is on disk before the caller uses the path.
    QString writeFile(const QByteArray& content, const QString& name = "HWJCSXML.xml")
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        return path;
    }

    // "index:parent:name" per gate, for compact comparison.
    static QStringList describe(const TGateLevelList& list)
    {
        QStringList out;
        for (const TGateLevel& g : list) {
            // The text of a gate must be its index in decimal. A mismatch adds an extra entry,
            // which makes the list comparison fail and shows the wrong text.
            if (g.Text != QString::number(g.Resource.Index))
                out << "text mismatch " + g.Text;
            // The name is filled in last, because a later arg() would also replace a marker such
            // as %1 inside the name.
            out << QString("%1:%2:%3").arg(g.Resource.Index).arg(g.Resource.ParentIndex).arg(g.Resource.Name);
        }
        return out;
    }

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so they can rely on the
    // folder.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // In these rows a gate has one of the types cR_BEREICH_SE, cR_BEREICH_ZK or
    // cR_TUERUEBERWACHUNG, a name in awbezeichnung and a reader line below it. The tag name does
    // not matter. Expected entries read index, parent index and name, with -1 for a gate that has
    // no gate above it.
    void gates_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("area with door monitoring with reader line")
            << QByteArray("<?xml version=\"1.0\"?><hw><res restype=\"cR_BEREICH_SE\" awbezeichnung=\"Halle\">"
                          "<res restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"Tuer 1\">"
                          "<res restype=\"cR_LESER_LINIE\" awbezeichnung=\"Leser\"/></res></res></hw>")
            << QStringList{"0:-1:Halle", "1:0:Tuer 1"};

        // The search for a reader line goes down only through children that have a restype. The
        // group element has none, so area A counts as having no reader line and is not listed.
        QTest::newRow("reader line below element without restype is not reached")
            << QByteArray("<hw><res restype=\"cR_BEREICH_ZK\" awbezeichnung=\"A\">"
                          "<group><res restype=\"cR_LESER_LINIE\"/></group></res></hw>")
            << QStringList{};

        // The unnamed area takes no index. Its child gets index 0 and the parent the area itself
        // would have had, here -1.
        QTest::newRow("gate type without name is walked with the same parent")
            << QByteArray("<hw><res restype=\"cR_BEREICH_SE\">"
                          "<res restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"Innen\">"
                          "<x restype=\"cR_LESER_LINIE\"/></res></res></hw>")
            << QStringList{"0:-1:Innen"};

        QTest::newRow("two sibling areas")
            << QByteArray(
                   "<hw><a restype=\"cR_BEREICH_SE\" awbezeichnung=\"Nord\"><l restype=\"cR_LESER_LINIE\"/></a>"
                   "<a restype=\"cR_BEREICH_ZK\" awbezeichnung=\"Sued\"><l restype=\"cR_LESER_LINIE\"/></a></hw>")
            << QStringList{"0:-1:Nord", "1:-1:Sued"};

        QTest::newRow("reader line reached through other typed resources")
            << QByteArray("<hw><a restype=\"cR_BEREICH_SE\" awbezeichnung=\"A\"><b restype=\"cR_MODUL\">"
                          "<c restype=\"cR_KANAL\"><l restype=\"cR_LESER_LINIE\"/></c></b></a></hw>")
            << QStringList{"0:-1:A"};

        // The module has a name and a reader line but not a gate type, so it is neither listed nor
        // used as the parent of T.
        QTest::newRow("other resource types are no gates but are walked")
            << QByteArray("<hw><m restype=\"cR_MODUL\" awbezeichnung=\"M\"><l restype=\"cR_LESER_LINIE\"/>"
                          "<a restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"T\"><l restype=\"cR_LESER_LINIE\"/></a>"
                          "</m></hw>")
            << QStringList{"0:-1:T"};

        // Indexes follow document order, depth first. D comes after the whole branch of B and gets
        // 3, but its parent is 0 because the walk has returned to A.
        QTest::newRow("deep nesting keeps the nearest enclosing gate")
            << QByteArray(
                   "<hw><a restype=\"cR_BEREICH_SE\" awbezeichnung=\"A\">"
                   "<b restype=\"cR_BEREICH_ZK\" awbezeichnung=\"B\">"
                   "<c restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"C\"><l restype=\"cR_LESER_LINIE\"/></c>"
                   "</b><d restype=\"cR_TUERUEBERWACHUNG\" awbezeichnung=\"D\"><l restype=\"cR_LESER_LINIE\"/></d>"
                   "</a></hw>")
            << QStringList{"0:-1:A", "1:0:B", "2:1:C", "3:0:D"};

        // The walk begins with the children of the document element, so its own type and name have
        // no effect.
        QTest::newRow("the document element itself is not a gate")
            << QByteArray("<hw restype=\"cR_BEREICH_SE\" awbezeichnung=\"Root\"><l restype=\"cR_LESER_LINIE\"/></hw>")
            << QStringList{};
    }

    void gates()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(ReadGateLevels(writeFile(xml))), expected);
    }

    void failuresGiveEmptyList_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("broken xml") << QByteArray("<hw><a restype=\"cR_BEREICH_SE\" awbezeichnung=\"A\">");
        QTest::newRow("empty file") << QByteArray();
        // The explicit length keeps the data from ending at its first byte, which is zero.
        QTest::newRow("not xml") << QByteArray("\x00\x01\x02garbage", 10);
    }

    void failuresGiveEmptyList()
    {
        QFETCH(QByteArray, content);
        QVERIFY(ReadGateLevels(writeFile(content)).isEmpty());
    }

    void missingFileGivesEmptyList() { QVERIFY(ReadGateLevels(m_dir.filePath("absent.xml")).isEmpty()); }

    // Without a file name the description is read from the configuration folder, whatever the
    // letter case of the file stored there.
    void readsTheConfigurationFolder()
    {
        // The application data folder is redirected before the first read, so the test works in
        // its own folder and not in the user's configuration.
        ScopedHook appData(SetSpecialFolder, SpecialFolder::AppData, m_dir.filePath("appdata"));
        // Nothing has been written yet, so this covers the missing file in the default location.
        QVERIFY(ReadGateLevels().isEmpty());
        // The name is in lower case, unlike the HWJCSXML.xml that writeFile uses, which matters on
        // file systems that distinguish case. QFile creates no folders, so the configuration
        // folder must already exist when the file is opened.
        QFile f(GetConfigDir() + "/hwjcsxml.xml");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<hw><a restype=\"cR_BEREICH_SE\" awbezeichnung=\"Nord\"><l restype=\"cR_LESER_LINIE\"/></a></hw>");
        // Closing writes out the buffered data; without it the next read could find an empty or
        // partial file.
        f.close();
        const QStringList got = describe(ReadGateLevels());
        QCOMPARE(got, QStringList{"0:-1:Nord"});
    }

    void hasReaderLine_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("expected");
        // The starting element needs no restype of its own; the condition applies to the elements
        // below it.
        QTest::newRow("direct child") << QByteArray("<r><l restype=\"cR_LESER_LINIE\"/></r>") << true;
        QTest::newRow("through typed children")
            << QByteArray("<r><a restype=\"x\"><b restype=\"y\"><l restype=\"cR_LESER_LINIE\"/></b></a></r>") << true;
        QTest::newRow("below a child without restype")
            << QByteArray("<r><g><l restype=\"cR_LESER_LINIE\"/></g></r>") << false;
        // A branch that cannot be followed and one that leads nowhere must not end the search; the
        // third child still has to be tried.
        QTest::newRow("found after a blind branch")
            << QByteArray("<r><g><l restype=\"cR_LESER_LINIE\"/></g><a restype=\"x\"/>"
                          "<b restype=\"y\"><l restype=\"cR_LESER_LINIE\"/></b></r>")
            << true;
        // The search looks only below the given element, so a reader line with no other reader
        // line beneath it gives false.
        QTest::newRow("the element itself does not count")
            << QByteArray("<r restype=\"cR_LESER_LINIE\"><a restype=\"x\"/></r>") << false;
        QTest::newRow("no children") << QByteArray("<r/>") << false;
    }

    void hasReaderLine()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, expected);
        QDomDocument doc;
        QVERIFY(doc.setContent(xml));
        QCOMPARE(HasReaderLine(doc.documentElement()), expected);
    }
};

QTEST_GUILESS_MAIN(TestHwDesc)
#include "tst_hwdesc.moc"
