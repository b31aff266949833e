// The permit and commit passes on the in-memory model: the eight answer words, the states kept
// pending and the trace endings; the counter of a contingent with its alarm signals; the replay;
// the decoding of controller time stamps.
#include "antipassback/permit.h"
#include "foundation/platform/eventlog.h"
#include "tests/antipassback/passfixture.h"

#include <QTest>

using namespace tav;
using namespace tav::test;

// Drives the access decision in memory: a poll of line records goes through PermitPass, its
// pending states are kept by KeepPermitStates, and a later line event goes through CommitPass,
// which changes direction, counter and protocol position. The tests share a Fixture with model,
// alarm output, rules and pending states, and steer time with SetClock. Further tests call the
// counter and the alarm outputs directly, and feed protocol entries to the replay from a scripted
// source. Most checks compare answer words, stored states and the texts of captured traces.
Q_DECLARE_METATYPE(QList<bool>)

namespace {
// The service clock during each test, unless the test sets its own. It lies one minute after the
// poll stamp 11:59:00 in permit(), so service time and controller time can be told apart in the
// results.
const QDateTime kNow(QDate(2026, 5, 4), QTime(12, 0, 0));

// Everything one test needs, built anew for each use. The rules are constructed from the model and
// the output, so those two members have to stay declared before them: C++ initialises members in
// the order of declaration.
struct Fixture {
    explicit Fixture(int passtype, int actual = -1, int alarmState = 1) : rules(model, output)
    {
        model.LoadDocument(PassDocument(passtype, actual, alarmState));
    }
    // Gives a reference into the model, so a test can set a status as well as read it. A is found
    // by key 1, B by key 3, and every other name ends at key 4. Both lookups are dereferenced
    // unchecked, so person and pass must exist in the document.
    tpersparam& state(const QString& person, const QString& pass = QStringLiteral("P1"))
    {
        return *model.FindPersonByKey(person == QLatin1String("A")   ? PassKeyText(1)
                                      : person == QLatin1String("B") ? PassKeyText(3)
                                                                     : PassKeyText(4))
                    ->Passes.Find(pass);
    }
    // "ZEL1/0/3/B": a pending state of key 3 for person B at ZEL1, line index 0.
    void addPending(const QString& pending)
    {
        const QStringList f = pending.split(QLatin1Char('/'));
        // The fields arrive as controller, line index, key number and person, but NewState takes
        // the key and the person before the line index, hence f[2] and f[3] ahead of f[1].
        states.Put(TSetState::NewState(QStringLiteral("P1"), f[0], Stamp(2026, 5, 4, 11, 0, 0), PassKey(f[2].toInt()),
                                       StateTypeService, f[3], f[1].toInt()));
    }
    tpassdb model;
    RecordingAlarmOutput output;
    TPassRules rules;
    TSetState states;
};

// The trace lines that end with one of the decision texts, in order.
QStringList decisionTraces(const QStringList& traces)
{
    // The texts are searched with contains and not at the end of the line, because "NOT FOUND" is
    // followed by the key in the trace.
    static const QStringList endings{"NOT FOUND", "ACCESS WORKING", "ACCESS DENIED", "ACCESS POSSIBLE", "full",
                                     "NOT READY", "ACCESS GRANTED", "ACCESS NOT GRANTED"};
    QStringList out;
    for (const QString& t : traces)
        for (const QString& e : endings)
            if (t.contains(e)) {
                // The break lists a trace once even if it contains two of the texts, which keeps
                // the count comparable with the expected list.
                out << t;
                break;
            }
    return out;
}
} // namespace

namespace {
// A scripted protocol that is read backwards from the newest item. Newest must be called first, as
// it resets the position; Previous then moves one item further into the past per call.
class ListEventSource : public IEventSource {
public:
    QList<TEventItem> items; // newest first
    // With 0 the newest read fails; with 2 the items 0 and 1 are delivered and the next read
    // fails; -1 matches no index, so no read fails early.
    int failAt = -1;         // index whose read fails
    int pos = 0;
    bool Newest(TEventItem& item) override
    {
        pos = 0;
        if (items.isEmpty() || failAt == 0)
            return false;
        item = items[0];
        return true;
    }
    bool Previous(TEventItem& item) override
    {
        ++pos;
        // The end of the list and a failed read both give false, so the reader cannot tell them
        // apart. replay() relies on this when it expects a failed older read to end the run
        // normally.
        if (pos >= items.size() || pos == failAt)
            return false;
        item = items[pos];
        return true;
    }
};

// Builds an access item on 4 May 2026 at 11:minute:00, controller time. Tests that need another
// kind of item change the result, as replay() does with the type.
TEventItem access(int number, int key, int line, int minute, const QString& text = QStringLiteral("Zutritt"))
{
    TEventItem item;
    item.Number = number;
    item.Stamp = Stamp(2026, 5, 4, 11, minute, 0);
    item.Type = EventTypeAccess;
    item.LineIndex = line;
    item.Key = PassKey(key);
    item.Key[7] = 0; // the protocol does not carry the eighth byte
    item.Text = text;
    return item;
}
} // namespace

class TestPermit : public QObject {
    Q_OBJECT
private slots:
    // Qt runs init before each test function and each data row, so a clock set inside one test
    // does not carry over into the next.
    void init() { SetClock([] { return kNow; }); }
    // Also runs after a failed check has left the test early. This matters for
    // commitOrderIsTheOrderReceived, whose clock refers to a local variable that is gone by then.
    void cleanup() { SetClock({}); }

    void permit_data();
    void permit();
    void commit_data();
    void commit();
    void commitInTheSameSecond();
    void commitOrderIsTheOrderReceived();
    void commitOfStaleState();
    void countAccess_data();
    void countAccess();
    void initAlarmOutputs();
    void replay();
    void replayMergesControllersOldestFirst();
    void decodeEventTime_data();
    void decodeEventTime();
};

// Each line owns two neighbouring words: line index i uses words 2i and 2i+1, while the traces
// count lines from 1. The position in keys is the line index, the value is the key number, and 0
// means that no key is read. Keys 1 and 2 belong to A, key 3 to B.
void TestPermit::permit_data()
{
    QTest::addColumn<int>("passtype");
    QTest::addColumn<int>("actual");
    QTest::addColumn<int>("statusA");
    QTest::addColumn<QStringList>("pending");
    QTest::addColumn<QString>("cameBack"); // controller marked as come back after the pending states
    QTest::addColumn<QString>("control");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("permitSent");
    QTest::addColumn<QList<int>>("words");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QStringList>("traces");

    const QList<int> none{0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("no line asks") << 1 << -1 << 0 << QStringList() << "" << "ZEL1" << QList<int>{0, 0, 0, 0} << true
                                  << none << 0 << QStringList();
    // The words equal those of a possible access. Only the trace and the stored count of 0 show
    // that the key was not recognised.
    QTest::newRow("unknown key") << 1 << -1 << 0 << QStringList() << "" << "ZEL1" << QList<int>{99, 0, 0, 0} << true
                                 << QList<int>{0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0} << 0
                                 << QStringList{"ZEL1 Line 1 KEY OR LINE NOT FOUND " + PassKeyText(99)};
    QTest::newRow("line of no pass") << 1 << -1 << 0 << QStringList() << "" << "ZEL1" << QList<int>{0, 0, 0, 1} << true
                                     << QList<int>{0, 0, 0, 0, 0, 0, 0xFFFF, 0xFFFF} << 0
                                     << QStringList{"ZEL1 Line 4 KEY OR LINE NOT FOUND " + PassKeyText(1)};
    QTest::newRow("key of another pass's person") << 1 << -1 << 0 << QStringList() << "" << "ZEL3"
                                                  << QList<int>{1, 0, 0, 0} << true
                                                  << QList<int>{0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0} << 0
                                                  << QStringList{"ZEL3 Line 1 KEY OR LINE NOT FOUND " + PassKeyText(1)};
    // B's pending state holds line index 0, so A's key gets 0xF0FF there and no state of its own.
    // The one stored state is still B's.
    QTest::newRow("line pending for another person")
        << 1 << -1 << 0 << QStringList{"ZEL1/0/3/B"} << "" << "ZEL1" << QList<int>{1, 0, 0, 0} << true
        << QList<int>{0xF0FF, 0, 0, 0, 0, 0, 0, 0} << 1 << QStringList{"ZEL1 Line 1 ACCESS WORKING"};
    // The block follows the person and not the key: key 2 is pending at ZEL2, and key 1 of the
    // same person is denied at ZEL1.
    QTest::newRow("person pending at another line")
        << 1 << -1 << 0 << QStringList{"ZEL2/0/2/A"} << "" << "ZEL1" << QList<int>{1, 0, 0, 0} << true
        << QList<int>{0xFFFF, 0, 0, 0, 0, 0, 0, 0} << 1 << QStringList{"A ZEL1 Line 1 ACCESS DENIED"};
    // With status 0 no direction is known yet, so a go is accepted as the first access. The same
    // request with status 2 is denied in the next row.
    QTest::newRow("first access at a go line") << 1 << -1 << 0 << QStringList() << "" << "ZEL1"
                                               << QList<int>{0, 1, 0, 0} << true
                                               << QList<int>{0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0} << 1
                                               << QStringList{"A ZEL1 Line 2 ACCESS POSSIBLE"};
    QTest::newRow("second go denied") << 1 << -1 << 2 << QStringList() << "" << "ZEL1" << QList<int>{0, 1, 0, 0}
                                      << true << QList<int>{0, 0, 0xFFFF, 0, 0, 0, 0, 0} << 0
                                      << QStringList{"A ZEL1 Line 2 ACCESS DENIED"};
    QTest::newRow("come after go") << 1 << -1 << 2 << QStringList() << "" << "ZEL1" << QList<int>{1, 0, 0, 0} << true
                                   << QList<int>{0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0} << 1
                                   << QStringList{"A ZEL1 Line 1 ACCESS POSSIBLE"};
    // A full contingent gives two decision traces, first the reason for the pass and then the
    // denial for the person. Their order is checked.
    QTest::newRow("contingent full denies come") << 3 << 0 << 0 << QStringList() << "" << "ZEL1"
                                                 << QList<int>{1, 0, 0, 0} << true
                                                 << QList<int>{0xFFFF, 0, 0, 0, 0, 0, 0, 0} << 0
                                                 << QStringList{"contingent P1 full", "A ZEL1 Line 1 ACCESS DENIED"};
    // The counter of 0 stops only those who come in. Someone with status 1 must still get out, or
    // no place could become free again.
    QTest::newRow("contingent full allows go") << 3 << 0 << 1 << QStringList() << "" << "ZEL1"
                                               << QList<int>{0, 1, 0, 0} << true
                                               << QList<int>{0, 0, 0xFFFF, 0xFFFF, 0, 0, 0, 0} << 1
                                               << QStringList{"A ZEL1 Line 2 ACCESS POSSIBLE"};
    // The first key's permit already counts within the same pass, before anything is kept in the
    // pending states. Line index 0 gets both words, line index 1 only the first, and one state is
    // stored.
    QTest::newRow("two keys of one person in one poll")
        << 1 << -1 << 0 << QStringList() << "" << "ZEL1" << QList<int>{1, 2, 0, 0} << true
        << QList<int>{0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0} << 1
        << QStringList{"A ZEL1 Line 1 ACCESS POSSIBLE", "A ZEL1 Line 2 ACCESS DENIED"};
    QTest::newRow("two persons in one poll") << 1 << -1 << 0 << QStringList() << "" << "ZEL1"
                                             << QList<int>{1, 3, 0, 0} << true
                                             << QList<int>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0} << 2
                                             << QStringList{"A ZEL1 Line 1 ACCESS POSSIBLE",
                                                            "B ZEL1 Line 2 ACCESS POSSIBLE"};
    // The words and the trace match a normal permit, but as the answer did not reach the
    // controller, no state may stay pending. Otherwise person and line would be blocked by an
    // access that was never offered.
    QTest::newRow("permit not sent keeps nothing") << 1 << -1 << 0 << QStringList() << "" << "ZEL1"
                                                   << QList<int>{1, 0, 0, 0} << false
                                                   << QList<int>{0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0} << 0
                                                   << QStringList{"A ZEL1 Line 1 ACCESS POSSIBLE"};
    // Without the mark both old states would stand in the way: B's holds line index 0, and A's is
    // pending at line index 1. Marking lifts the block but deletes nothing, so the two old states
    // and the new one make 3.
    QTest::newRow("states held across the controller's restart")
        << 1 << -1 << 0 << QStringList{"ZEL1/0/3/B", "ZEL1/1/1/A"} << "ZEL1" << "ZEL1" << QList<int>{2, 0, 0, 0}
        << true << QList<int>{0xFFFF, 0xFFFF, 0, 0, 0, 0, 0, 0} << 3 << QStringList{"A ZEL1 Line 1 ACCESS POSSIBLE"};
    QTest::newRow("restart of another controller keeps the block")
        << 1 << -1 << 0 << QStringList{"ZEL1/0/3/B"} << "ZEL2" << "ZEL1" << QList<int>{1, 0, 0, 0} << true
        << QList<int>{0xF0FF, 0, 0, 0, 0, 0, 0, 0} << 1 << QStringList{"ZEL1 Line 1 ACCESS WORKING"};
}

void TestPermit::permit()
{
    QFETCH(int, passtype);
    QFETCH(int, actual);
    QFETCH(int, statusA);
    QFETCH(QStringList, pending);
    QFETCH(QString, cameBack);
    QFETCH(QString, control);
    QFETCH(QList<int>, keys);
    QFETCH(bool, permitSent);
    QFETCH(QList<int>, words);
    QFETCH(int, stored);
    QFETCH(QStringList, traces);

    Fixture f(passtype, actual);
    QVERIFY2(f.model.Loaded(), qPrintable(f.model.ErrorText()));
    // Set directly in the model after loading, because the direction is the starting point of the
    // decision. The last check of the test compares against the same value.
    f.state(QStringLiteral("A")).Status = statusA;
    for (const QString& p : pending)
        f.addPending(p);
    // Has to follow the loop above: the mark is meant for states that are already pending when the
    // controller comes back.
    if (!cameBack.isEmpty())
        f.states.MarkControllerStale(cameBack);

    ScopedCapturingEventLog log;
    TPermitResult result = PermitPass(f.rules, f.states, control, LineRecords(keys), Stamp(2026, 5, 4, 11, 59, 0));
    QList<int> got;
    for (quint16 w : result.Words)
        got << w;
    QCOMPARE(got, words);
    // Asking depends on a key being read and not on the decision: an unknown key and a denied one
    // count as asking too.
    QCOMPARE(result.AnyAsking, (keys != QList<int>{0, 0, 0, 0}));
    // PermitPass only returns the new states in its result; this call puts them among the pending
    // ones, or drops them if the permit was not sent. The count is therefore checked after it.
    KeepPermitStates(f.states, result, permitSent);
    QCOMPARE(f.states.Count(), stored);

    const QStringList decisions = decisionTraces(log.traces());
    // A differing count ends the test here, which keeps the index in the loop below within both
    // lists.
    QCOMPARE(decisions.size(), traces.size());
    for (int i = 0; i < traces.size(); ++i)
        QVERIFY2(decisions[i].endsWith(traces[i]), qPrintable(decisions[i] + " / " + traces[i]));
    // A person's direction changes only through a granted line event.
    QCOMPARE(f.state(QStringLiteral("A")).Status, statusA);
}

// The contingent starts with 2 free places, as the rows that change nothing expect. A granted come
// takes one, 2 to 1, and sets the status to 1.
void TestPermit::commit_data()
{
    QTest::addColumn<bool>("ready");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("actual");
    QTest::addColumn<QString>("trace");

    // The state must survive this event, since the line has not yet reported an outcome and a
    // later event still needs the state to commit.
    QTest::newRow("not ready keeps the state") << false << false << 1 << 0 << 2 << "A ZEL1 Line 1 LINESTATE NOT READY";
    QTest::newRow("granted commits") << true << true << 0 << 1 << 1 << "A ZEL1 Line 1 ACCESS GRANTED";
    // The person was allowed in but did not pass. The state goes, so that person and line are free
    // again, while counter and direction stay as they were.
    QTest::newRow("not granted drops the state") << true << false << 0 << 0 << 2 << "A ZEL1 Line 1 ACCESS NOT GRANTED";
}

void TestPermit::commit()
{
    QFETCH(bool, ready);
    QFETCH(bool, granted);
    QFETCH(int, stored);
    QFETCH(int, status);
    QFETCH(int, actual);
    QFETCH(QString, trace);

    Fixture f(3);
    // The commit needs a pending state to find, so the permit is run and kept first, with a stamp
    // 30 seconds before the line event.
    TPermitResult result = PermitPass(f.rules, f.states, "ZEL1", LineRecords({1, 0, 0, 0}), Stamp(2026, 5, 4, 11, 0, 0));
    KeepPermitStates(f.states, result, true);
    QCOMPARE(f.states.Count(), 1);

    TLineRecords lines = LineRecords({1, 0, 0, 0}, {granted, false, false, false});
    // Clearing the first field of the record is what makes line index 0 count as not ready; key
    // and granted flag keep their values.
    if (!ready)
        lines[0][0] = 0;
    ScopedCapturingEventLog log;
    CommitPass(f.rules, f.states, "ZEL1", lines, Stamp(2026, 5, 4, 11, 0, 30));
    QCOMPARE(f.states.Count(), stored);
    const QStringList decisions = decisionTraces(log.traces());
    QCOMPARE(decisions.size(), 1);
    QVERIFY2(decisions[0].endsWith(trace), qPrintable(decisions[0]));
    const tpersparam& a = f.state(QStringLiteral("A"));
    QCOMPARE(a.Status, status);
    QCOMPARE(f.model.FindPass("P1")->Actual, actual);
    // Two clocks are checked apart: Sync takes the service's 12:00:00, LastSync the controller's
    // 11:00:30 with 999 milliseconds. The other two rows must leave both unset.
    if (granted && ready) {
        QCOMPARE(a.Sync, TDateTime::fromLocalInstant(kNow)); // when the service received it
        // The protocol is taken in up to this access, in the controller's clock.
        QCOMPARE(f.model.FindControl("ZEL1")->LastSync, TDateTime::encode(2026, 5, 4, 11, 0, 30, 999));
        QVERIFY(log.traces().last().endsWith("Entries left 0"));
    }
    else {
        QCOMPARE(a.Sync, TDateTime());
        QCOMPARE(f.model.FindControl("ZEL1")->LastSync, TDateTime());
    }
}

void TestPermit::commitInTheSameSecond()
{
    // Controller stamps count whole seconds: a come and a go in one second both commit.
    SetClock([] { return QDateTime(QDate(2026, 5, 4), QTime(11, 0, 0, 500)); });
    Fixture f(1);
    const TCtrlTimeStamp second = Stamp(2026, 5, 4, 11, 0, 0);
    // Line index 0 is the come and 1 the go. Permit and commit both run inside the loop, because
    // the go is only possible once the come has been committed.
    for (int line : {0, 1}) {
        QList<int> keys{0, 0, 0, 0};
        keys[line] = 1;
        TPermitResult result = PermitPass(f.rules, f.states, "ZEL1", LineRecords(keys), second);
        KeepPermitStates(f.states, result, true);
        // One state, not two: the first round's commit has removed its own before the go is kept.
        QCOMPARE(f.states.Count(), 1);
        QList<bool> granted{false, false, false, false};
        granted[line] = true;
        CommitPass(f.rules, f.states, "ZEL1", LineRecords(keys, granted), second);
        QCOMPARE(f.state("A").Status, line == 0 ? int(DirectionCome) : int(DirectionGo));
    }
    // The controller is synchronised up to the access itself, which lies after "now" here.
    QCOMPARE(f.model.FindControl("ZEL1")->LastSync, TDateTime::encode(2026, 5, 4, 11, 0, 0, 999));
    // A replay after a reconnection does not take the entries of that second in again, but an
    // access of the same second that was never committed (B, while the answer was lost).
    ListEventSource source;
    // Newest first: B's come, then A's go and A's come, all at 11:00:00. Their time alone cannot
    // separate what was taken in from what was not, so line and key have to decide.
    source.items = {access(3, 3, 0, 0), access(2, 1, 1, 0), access(1, 1, 0, 0)};
    const tcontrol& zel1 = *f.model.FindControl("ZEL1");
    // Each committed access of the last second is noted as line index and key, here 0 and 1 for
    // A's key. These notes let the replay leave out A's two entries.
    QCOMPARE(zel1.SyncTaken, QStringList({"0:" + PassKeyText(1), "1:" + PassKeyText(1)}));
    QVERIFY(ReplayProtocol(source, f.rules, "ZEL1", zel1.LastSync, 0.0, zel1.SyncTaken));
    QCOMPARE(f.state("A").Status, int(DirectionGo));
    QCOMPARE(f.state("B").Status, int(DirectionCome));
    // Two entries were noted before and B's is added, so a further replay of that second would
    // find all three.
    QCOMPARE(zel1.SyncTaken.size(), 3);
}

void TestPermit::commitOrderIsTheOrderReceived()
{
    // ZEL1 runs ten minutes ahead of ZEL2: the go at ZEL2 after the come at ZEL1 is the later access.
    QDateTime now(QDate(2026, 5, 4), QTime(11, 0, 0));
    SetClock([&] { return now; });
    Fixture f(3);
    // Runs permit, keep and commit for A's key at one line, then moves the service clock on by 5
    // seconds. It returns whether the line's second word is PermitWordAll, the word that a denial
    // leaves at 0. The commit runs after a denial too; no state was kept then, so it changes
    // nothing.
    const auto pass = [&](const QString& zel, int line, const TCtrlTimeStamp& stamp) {
        QList<int> keys{0, 0, 0, 0};
        keys[line] = 1;
        TPermitResult result = PermitPass(f.rules, f.states, zel, LineRecords(keys), stamp);
        const bool allowed = result.Words[std::size_t(2 * line + 1)] == PermitWordAll;
        KeepPermitStates(f.states, result, true);
        QList<bool> granted{false, false, false, false};
        granted[line] = true;
        CommitPass(f.rules, f.states, zel, LineRecords(keys, granted), stamp);
        now = now.addSecs(5);
        return allowed;
    };
    QVERIFY(pass("ZEL2", 0, Stamp(2026, 5, 4, 11, 10, 0))); // come, the clock ahead
    // The stamp 11:00:05 is older than the 11:10:00 of the come, although the event arrives 5
    // seconds later. If the stamps decided, A would still count as being in.
    QVERIFY(pass("ZEL1", 1, Stamp(2026, 5, 4, 11, 0, 5)));  // go
    QCOMPARE(f.state("A").Status, int(DirectionGo));
    // The come takes the counter from 2 to 1 and the go brings it back to 2.
    QCOMPARE(f.model.FindPass("P1")->Actual, 2);
    QVERIFY(!pass("ZEL1", 1, Stamp(2026, 5, 4, 11, 0, 10))); // not out again
    QVERIFY(pass("ZEL1", 0, Stamp(2026, 5, 4, 11, 0, 15)));  // in again
    // Each controller keeps its protocol position in its own clock.
    QCOMPARE(f.model.FindControl("ZEL2")->LastSync, TDateTime::encode(2026, 5, 4, 11, 10, 0, 999));
    QCOMPARE(f.model.FindControl("ZEL1")->LastSync, TDateTime::encode(2026, 5, 4, 11, 0, 15, 999));
}

void TestPermit::commitOfStaleState()
{
    // A controller that came back no longer blocks with its old states, but its late line event
    // still finds and commits them.
    Fixture f(1);
    TPermitResult result = PermitPass(f.rules, f.states, "ZEL1", LineRecords({1, 0, 0, 0}), Stamp(2026, 5, 4, 11, 0, 0));
    KeepPermitStates(f.states, result, true);
    f.states.MarkControllerStale("ZEL1");
    // The stale state is no longer a block, but the commit can still match it: the count falls to
    // 0 and A is in.
    CommitPass(f.rules, f.states, "ZEL1", LineRecords({1, 0, 0, 0}, {true}), Stamp(2026, 5, 4, 11, 0, 5));
    QCOMPARE(f.states.Count(), 0);
    QCOMPARE(f.state("A").Status, int(DirectionCome));

    // A line event of a key that was never answered changes nothing.
    CommitPass(f.rules, f.states, "ZEL1", LineRecords({3, 0, 0, 0}, {true}), Stamp(2026, 5, 4, 11, 0, 6));
    QCOMPARE(f.state("B").Status, int(DirectionUndefined));
}

// Event 1 is a come and lowers the free places, event 2 is a go and raises them, within 0 and 2. A
// signal belongs to a change between 0 and 1 only. Its last figure is 2 for the alarm and 1 for
// normal, swapped when alarmState is 2.
void TestPermit::countAccess_data()
{
    QTest::addColumn<int>("passtype");
    QTest::addColumn<int>("alarmState");
    QTest::addColumn<int>("actual");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("signals_");

    QTest::newRow("come 1 -> 0 raises the alarm") << 3 << 1 << 1 << 1 << 0 << QStringList{"ZEL2 4711 3 2"};
    QTest::newRow("go 0 -> 1 sends normal") << 3 << 1 << 0 << 2 << 1 << QStringList{"ZEL2 4711 3 1"};
    QTest::newRow("inverse output") << 3 << 2 << 1 << 1 << 0 << QStringList{"ZEL2 4711 3 1"};
    QTest::newRow("come 2 -> 1 no signal") << 3 << 1 << 2 << 1 << 1 << QStringList();
    // The counter is already at its lower end, so nothing changes and the alarm is not sent a
    // second time.
    QTest::newRow("come at 0 stays 0") << 3 << 1 << 0 << 1 << 0 << QStringList();
    QTest::newRow("go at the places stays") << 3 << 1 << 2 << 2 << 2 << QStringList();
    QTest::newRow("go 1 -> 2 no signal") << 3 << 1 << 1 << 2 << 2 << QStringList();
    QTest::newRow("undetermined event") << 3 << 1 << 1 << 0 << 1 << QStringList();
    // The counter still falls to 0; only the switching is left out, because without a normal state
    // there is no telling which way to switch.
    QTest::newRow("unset normal state switches nothing") << 3 << -1 << 1 << 1 << 0 << QStringList();
    QTest::newRow("not a contingent") << 1 << 1 << 1 << 1 << 1 << QStringList();
}

void TestPermit::countAccess()
{
    QFETCH(int, passtype);
    QFETCH(int, alarmState);
    QFETCH(int, actual);
    QFETCH(int, event);
    QFETCH(int, after);
    QFETCH(QStringList, signals_);

    Fixture f(passtype, actual, alarmState);
    f.model.FindPass("P1")->Actual = actual; // also for the non-contingent
    ScopedCapturingEventLog log;
    f.rules.CountAccess("P1", event);
    QCOMPARE(f.model.FindPass("P1")->Actual, after);
    QCOMPARE(f.output.signals_, signals_);
    // The trace is written even when the counter did not move, for example "contigent P1 0/2" for
    // a come at 0.
    if (passtype == 3)
        QVERIFY(log.traces().last().endsWith(QStringLiteral("contigent P1 %1/2").arg(after)));
    f.rules.CountAccess("unknown", event); // a pass outside the model is ignored
}

// The start call sends the state that fits the counter: alarm at 0, normal with a place free. The
// call with true sends normal although the contingent is still full. The recorder collects, so the
// second comparison holds both signals.
void TestPermit::initAlarmOutputs()
{
    Fixture full(3, 0);
    full.rules.InitAlarmOutputs(false);
    QCOMPARE(full.output.signals_, QStringList{"ZEL2 4711 3 2"});
    full.rules.InitAlarmOutputs(true);
    QCOMPARE(full.output.signals_, (QStringList{"ZEL2 4711 3 2", "ZEL2 4711 3 1"}));
    Fixture free(3, 1);
    free.rules.InitAlarmOutputs(false);
    QCOMPARE(free.output.signals_, QStringList{"ZEL2 4711 3 1"});
    Fixture plain(1, 0);
    plain.rules.InitAlarmOutputs(false);
    QVERIFY(plain.output.signals_.isEmpty());
}


// The contingent starts at 2 free places and the limit is 11:30. The entry of 11:10 and the alarm
// item must not count, which leaves three accesses.
void TestPermit::replay()
{
    Fixture f(3);
    ListEventSource source;
    // Newest first: A went out at 11:50, came in at 11:40; B came in at 11:45; an alarm item; an
    // access before the limit.
    TEventItem alarm = access(6, 3, 0, 44, QStringLiteral("Alarm"));
    alarm.Type = 5;
    source.items = {access(9, 1, 1, 50), access(8, 3, 0, 45, QStringLiteral("ACCESS")), alarm, access(7, 1, 0, 40),
                    access(5, 3, 0, 10)};
    QVERIFY(ReplayProtocol(source, f.rules, "ZEL1", TDateTime::encode(2026, 5, 4, 11, 30), 0.0));
    QCOMPARE(f.state("A").Status, int(DirectionGo)); // the newest access decides
    QCOMPARE(f.state("A").Sync, TDateTime::encode(2026, 5, 4, 11, 50, 0, 999));
    QCOMPARE(f.state("B").Status, int(DirectionCome));
    // Every replayed access counts, oldest first: come A, come B, go A leave one place free.
    QCOMPARE(f.model.FindPass("P1")->Actual, 1);
    // Step by step the counter would run 2, 1, 0, 1 and touch the alarm at 0. Only the start and
    // the end matter, and neither is 0, so no signal is sent.
    QCOMPARE(f.output.signals_, QStringList());
    // The protocol is taken in up to its newest item, in the controller's clock.
    QCOMPARE(f.model.FindControl("ZEL1")->LastSync, TDateTime::encode(2026, 5, 4, 11, 50, 0, 999));

    // No older entry ends the replay like the limit; a failed newest read fails it.
    Fixture g(1);
    // The source now gives the entries of 11:50 and 11:45 and then fails. That is enough for A's
    // go, so the replay still succeeds.
    source.failAt = 2;
    QVERIFY(ReplayProtocol(source, g.rules, "ZEL1", TDateTime(), 1.0 / 24));
    QCOMPARE(g.state("A").Status, int(DirectionGo));
    // The offset of 1/24 day is one hour and turns 11:50 into 12:50 for the person. The
    // controller's position in the next check stays at 11:50, since it is compared with the
    // controller's own stamps.
    QCOMPARE(g.state("A").Sync, TDateTime::encode(2026, 5, 4, 12, 50, 0, 999)); // with the clock offset
    QCOMPARE(g.model.FindControl("ZEL1")->LastSync, TDateTime::encode(2026, 5, 4, 11, 50, 0, 999));
    Fixture h(1);
    source.failAt = 0;
    QVERIFY(!ReplayProtocol(source, h.rules, "ZEL1", TDateTime(), 0.0));
    QCOMPARE(h.model.FindControl("ZEL1")->LastSync, TDateTime());
}

// Clamped at each step in order of time, B's come would leave the counter at 0 and A's go would
// lift it to 1. The sum -1 +1 keeps it at 0, and as it does not change, no signal is due.
void TestPermit::replayMergesControllersOldestFirst()
{
    // Contingent of 2, both places taken. While the service was away, B came in at ZEL2 (11:40)
    // and A went out at ZEL1 (11:41): still full. The accesses count as a sum kept in range
    // once; a counter clamped at each step would free a place for nothing.
    Fixture f(3, 0, 1);
    const auto entry = [](const char* zel, int line, int key, int minute, int second = 0) {
        TReplayEntry e;
        e.ControlName = QLatin1String(zel);
        e.LineIndex = line;
        e.Key = PassKey(key);
        e.Time = TDateTime::encode(2026, 5, 4, 11, minute, second, 999);
        return e;
    };
    // Each controller's run oldest first, as CollectProtocol gives it.
    const std::vector<TReplayEntry> entries{entry("ZEL1", 1, 1, 41), entry("ZEL2", 0, 3, 40)};
    const TDateTime zel1 = TDateTime::encode(2026, 5, 4, 11, 41, 0, 999);
    const TDateTime zel2 = TDateTime::encode(2026, 5, 4, 11, 40, 0, 999);
    ApplyReplay(f.rules, entries, {{"ZEL1", zel1}, {"ZEL2", zel2}});
    QCOMPARE(f.state("A").Status, int(DirectionGo));
    QCOMPARE(f.state("B").Status, int(DirectionCome));
    QCOMPARE(f.model.FindPass("P1")->Actual, 0); // -1 +1 from 0
    QCOMPARE(f.output.signals_, QStringList());
    QCOMPARE(f.model.FindControl("ZEL1")->LastSync, zel1);
    QCOMPARE(f.model.FindControl("ZEL2")->LastSync, zel2);

    // A come and a go of one person in the same second at two controllers: the order of the
    // list decides, so the last one read counts.
    Fixture g(1);
    // Both entries carry 11:50:07.999. ZEL1's go stands last in the list and wins. The empty third
    // argument gives no protocol positions to record.
    ApplyReplay(g.rules, {entry("ZEL2", 0, 1, 50, 7), entry("ZEL1", 1, 1, 50, 7)}, {});
    QCOMPARE(g.state("A").Status, int(DirectionGo));
}

// The minute and second are always 59 and 58. A stamp that is no real date or time gives the
// service clock, 12:00:00, instead; a valid one is set to the end of its second, 23:59:58.999.
void TestPermit::decodeEventTime_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("valid") << 2026 << 2 << 28 << 23 << QDateTime(QDate(2026, 2, 28), QTime(23, 59, 58, 999));
    QTest::newRow("month 13") << 2026 << 13 << 1 << 10 << kNow;
    QTest::newRow("29 February of a common year") << 2026 << 2 << 29 << 10 << kNow;
    QTest::newRow("hour 24") << 2026 << 1 << 1 << 24 << kNow;
}

void TestPermit::decodeEventTime()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, hour);
    QFETCH(QDateTime, expected);
    // Both sides are compared as UTC values built from date and time of day, so the time zone of
    // the test machine does not affect the result.
    QCOMPARE(DecodeEventTime(Stamp(year, month, day, hour, 59, 58)).toWallClock(), QDateTime(expected.date(), expected.time(), Qt::UTC));
}

QTEST_GUILESS_MAIN(TestPermit)
#include "tst_permit.moc"
