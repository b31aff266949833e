// A device API created with logging on collects its results in a transfer log and shows it when
// it is freed.
#include "controllers/devicelog.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/scopedhook.h"

#include <QTest>

using namespace tav;
using tav::test::ScopedHook;

namespace {
// Keeps the lines of every call as a list of their own, so the size of shown is the number of
// times the log was displayed.
class RecordingViewer : public ITextViewer {
public:
    void showLines(const QStringList& lines) override { shown << lines; }
    QList<QStringList> shown;
};
} // namespace

class TestDeviceLog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallDeviceTransferLog(); }
    void cleanupTestCase() { TTavikApi::SetTransferLogFactory({}); }

    // Each api lives in its own block, because the log reports when the api is freed; the checks
    // therefore come after the closing brace. Without errors one message appears and no viewer,
    // with an error the viewer gets all lines, the successful ones too.
    void logFollowsTheApi()
    {
        RecordingViewer viewer;
        ScopedHook viewerHook(SetTextViewer, &viewer);
        ScopedScriptedUi ui;
        {
            TTavikApi quiet(1, false, false, true, false);
            QVERIFY(!quiet.TransferLog());
        }
        {
            TTavikApi api(1, false, true, true, false);
            QVERIFY(dynamic_cast<TDeviceTransferLog*>(api.TransferLog()));
            api.LogOk("Uhrzeit stellen %", "OK");
        }
        QCOMPARE(ui.texts("information"), QStringList({"Übertragung fehlerfrei abgeschlossen"}));
        QVERIFY(viewer.shown.isEmpty());
        {
            TTavikApi api(1, false, true, true, false);
            api.LogOk("Uhrzeit stellen %", "OK");
            api.LogError("Schlüssel schreiben %", "Zugriff verwehrt");
        }
        QCOMPARE(viewer.shown.size(), 1);
        // Here the "%" has been replaced by the result.
        QCOMPARE(viewer.shown.first().first(), QString("Uhrzeit stellen OK"));
        QVERIFY(viewer.shown.first().contains("Schlüssel schreiben Zugriff verwehrt"));
        // The messages add up over the blocks, so still one means that the failed run gave none.
        QCOMPARE(ui.texts("information").size(), 1);
    }
};

QTEST_MAIN(TestDeviceLog)
#include "tst_devicelog.moc"
