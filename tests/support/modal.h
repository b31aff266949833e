#pragma once
// Drives a modal dialog that the code under test opens with exec(): the action runs on the dialog
// once it is the active modal widget. Call it before the code that shows the dialog.
#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>

namespace tav::test {

namespace detail {
// The test function and data row that asked for the dialog: polling stops when another one runs.
inline QString CurrentTestRow()
{
    return QString::fromUtf8(QTest::currentTestFunction()) + QLatin1Char('/') + QString::fromUtf8(QTest::currentDataTag());
}

template <class W>
struct ModalPoll {
    std::function<void(W*)> action;
    QString row;
    QElapsedTimer since;
    int timeoutMs = 0;
};

template <class W>
void PollModal(std::shared_ptr<ModalPoll<W>> poll, int delayMs)
{
    QTimer::singleShot(delayMs, [poll] {
        if (CurrentTestRow() != poll->row)
            return;
        if (W* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            poll->action(w);
            return;
        }
        if (poll->since.elapsed() < poll->timeoutMs)
            PollModal(poll, 10);
    });
}
} // namespace detail

// Runs action once on the active modal widget of type W (any widget when W is QWidget). Polls the
// event loop every 10 ms for at most timeoutMs, and only while the same test function and data row
// run, so a dialog that never shows leaves nothing behind that could act on a later test's dialog.
template <class W = QWidget>
void OnModal(std::type_identity_t<std::function<void(W*)>> action, int timeoutMs = 30000)
{
    auto poll = std::make_shared<detail::ModalPoll<W>>();
    poll->action = std::move(action);
    poll->row = detail::CurrentTestRow();
    poll->timeoutMs = timeoutMs;
    poll->since.start();
    detail::PollModal(poll, 0);
}

// Another window takes the focus for a while, then the window is active again (a fetch dialog
// or another program in between). False when the platform did not activate one of them.
inline bool ActivateAgain(QWidget& window)
{
    QWidget other;
    other.show();
    other.activateWindow();
    if (!QTest::qWaitForWindowActive(&other))
        return false;
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

} // namespace tav::test
