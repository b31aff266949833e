// The pending line states: the state key, replacement, deletion with its trace, the searches.
#include "antipassback/pendingstates.h"
#include "foundation/platform/eventlog.h"

#include <QTest>

using namespace tav;

namespace {
// Only the seventh byte varies, so two keys are equal exactly when their arguments are.
TPassKeyCode key(std::uint8_t last)
{
    return TPassKeyCode{161, 0x0A, 0xB0, 0, 0, 0, last, 255};
}

// The stamp is left default in every state built here, so no check rests on time. The result
// serves both as an entry to store and as a probe for the searches.
std::unique_ptr<tstate> state(const QString& ctl, int line, std::uint8_t k, const QString& person,
                              const QString& pass = QStringLiteral("P1"))
{
    return TSetState::NewState(pass, ctl, TCtrlTimeStamp{}, key(k), StateTypeService, person, line);
}
} // namespace

class TestPendingStates : public QObject {
    Q_OBJECT
private slots:
    void stateKey();
    void putReplaces();
    void deleteOutside_data();
    void deleteOutside();
    void searches();
    void sameKeyAtTwoLines();
    void staleStates();
};

void TestPendingStates::stateKey()
{
    QCOMPARE(TSetState::StateKey(*state("ZEL1", 3, 0x2C, "A")), QStringLiteral("ZEL13A10AB00000002CFF"));
}

void TestPendingStates::putReplaces()
{
    TSetState states;
    states.Put(state("ZEL1", 0, 1, "A"));
    states.Put(state("ZEL2", 0, 1, "A"));
    auto newer = state("ZEL1", 0, 1, "B", "P2"); // same controller, line and key
    // Taken before the move, which leaves newer empty; it later shows that the stored entry is
    // this very object.
    tstate* raw = newer.get();
    states.Put(std::move(newer));
    QCOMPARE(states.Count(), 2);
    // The probe has pass P1 and no person while the entry has P2 and B, so neither takes part in
    // the match.
    const int i = states.IndexOfState(*state("ZEL1", 0, 1, QString(), QString()));
    QCOMPARE(states.GetState(i), raw);
    QCOMPARE(states.GetState(i)->PersId, QStringLiteral("B"));
}

void TestPendingStates::deleteOutside_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("left");
    QTest::newRow("-1") << -1 << 2;
    // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
    QTest::newRow("count") << 2 << 2;
    QTest::newRow("first") << 0 << 1;
}

void TestPendingStates::deleteOutside()
{
    QFETCH(int, index);
    QFETCH(int, left);
    TSetState states;
    states.Put(state("ZEL1", 0, 1, "A"));
    states.Put(state("ZEL1", 1, 2, "B"));
    // Capturing starts after the two Puts, so the single trace expected below comes from Delete,
    // even when the index removes nothing.
    ScopedCapturingEventLog log;
    states.Delete(index);
    QCOMPARE(states.Count(), left);
    QCOMPARE(log.traces().size(), 1);
    QVERIFY(log.traces()[0].endsWith(QStringLiteral("Entries left %1").arg(left)));
    QCOMPARE(states.GetState(left), nullptr);
}

void TestPendingStates::searches()
{
    TSetState states;
    states.Put(state("ZEL1", 2, 1, "A"));
    // Key and person differ from the entry: controller and line alone decide.
    QVERIFY(states.LinePending(*state("ZEL1", 2, 9, "X")));
    QVERIFY(!states.LinePending(*state("ZEL1", 1, 1, "A")));
    // Controller names are compared whole, so ZEL1 does not match as the beginning of ZEL11.
    QVERIFY(!states.LinePending(*state("ZEL11", 2, 1, "A")));
    QVERIFY(states.PersonPending("A"));
    QVERIFY(!states.PersonPending("a"));
    QVERIFY(!states.PersonPending(QString())); // a probe's empty id finds no regular entry
    // Same line but another key: the line is pending, yet this exact state is not found.
    QCOMPARE(states.IndexOfState(*state("ZEL1", 2, 2, "A")), -1);
    QCOMPARE(states.GetState(-1), nullptr);
}

void TestPendingStates::sameKeyAtTwoLines()
{
    TSetState states;
    states.Put(state("ZEL1", 0, 1, "A"));
    states.Put(state("ZEL1", 1, 1, "A"));
    QCOMPARE(states.Count(), 2);
    QVERIFY(states.IndexOfState(*state("ZEL1", 0, 1, "")) != states.IndexOfState(*state("ZEL1", 1, 1, "")));
}

void TestPendingStates::staleStates()
{
    TSetState states;
    states.Put(state("ZEL1", 0, 1, "A"));
    states.Put(state("ZEL2", 0, 2, "B"));
    states.MarkControllerStale("ZEL1");
    QVERIFY(states.LinePending(*state("ZEL1", 0, 5, "C")));
    // Passing false leaves stale states out; the default above still counts them.
    QVERIFY(!states.LinePending(*state("ZEL1", 0, 5, "C"), false));
    QVERIFY(!states.PersonPending("A", false));
    QVERIFY(states.PersonPending("B", false));
    QVERIFY(states.IndexOfState(*state("ZEL1", 0, 1, "")) >= 0); // a late line event still finds it
    // A new decision at the line replaces the stale state of the same key and blocks again.
    states.Put(state("ZEL1", 0, 1, "A"));
    QVERIFY(states.PersonPending("A", false));
}

QTEST_GUILESS_MAIN(TestPendingStates)
#include "tst_pendingstates.moc"
