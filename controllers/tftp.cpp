/*
 * Moves one file between the disk and a controller, block by block. ReadFile and WriteFile start a
 * thread that runs the block loop, and TransferRun::Run holds the calling thread until that thread
 * has ended, carrying out the sink calls that RunOnCaller queues from the loop. The loops judge a
 * block by two values that TftpBlock sets: m_status for the call itself and m_lastTftpCode for the
 * controller's answer. The outcome of a transfer is left in m_status, not returned by the thread.
 */
#include "controllers/tftp.h"

#include "controllers/remotecall.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "outside/tavapinet/tavapinet.h" // prototypes only

#include <QFile>
#include <QFileInfo>
#include <cstring>

namespace tav {

// ---------------------------------------------------------------------------------------------
// The transfer thread and the waiting caller

TransferRun::TransferRun(TTavikApi& api) : m_api(api) { m_api.m_run = this; }

TransferRun::~TransferRun() { m_api.m_run = nullptr; }

bool TransferRun::OnTransferThread() const { return m_thread && QThread::currentThread() == m_thread; }

void TransferRun::Run(QThread& thread) {
    // The handler has to run on the ending thread. A queued connection would wait for the event
    // loop of the calling thread, which is blocked below, and m_done would never be set.
    QObject::connect(
        &thread, &QThread::finished, &thread,
        [this] {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
            m_wake.notify_all();
        },
        Qt::DirectConnection);
    // Set before the start, so that OnTransferThread answers correctly from the loop's first call.
    m_thread = &thread;
    thread.start(QThread::HighPriority);
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_done || !m_calls.empty(); });
        while (!m_calls.empty()) {
            TCall* call = m_calls.front();
            m_calls.pop_front();
            if (!m_failure) {
                lock.unlock();
                try {
                    call->fn();
                } catch (...) {
                    // Kept for the caller once the thread has ended; the transfer is told and
                    // stops, the calls it still hands over are not run.
                    m_failure = std::current_exception();
                }
                lock.lock();
            }
            // After a failure the queued calls are still marked done, though not run, because the
            // transfer thread would otherwise wait in Call for ever. Once the lock is released the
            // record may be gone from the other thread's stack.
            call->ran = !m_failure;
            call->done = true;
            m_wake.notify_all();
        }
        if (m_done)
            break;
    }
    lock.unlock();
    // The finished signal comes shortly before the thread has really ended. Without wait() the
    // caller could destroy a QThread that is still running.
    thread.wait();
    m_thread = nullptr;
    if (m_failure)
        std::rethrow_exception(m_failure);
}

// The record lies on this stack and the queue holds only its address, which stays valid because
// the function does not return before done is set. On the waiting thread itself it would block for
// ever, so RunOnCaller tests the thread first.
bool TransferRun::Call(const std::function<void()>& fn) {
    TCall call{fn};
    std::unique_lock<std::mutex> lock(m_lock);
    m_calls.push_back(&call);
    m_wake.notify_all();
    m_wake.wait(lock, [&call] { return call.done; });
    return call.ran;
}

void TTavikApi::RunOnCaller(const std::function<void()>& fn) {
    if (m_run && m_run->OnTransferThread()) {
        // The caller's side failed: the transfer ends as a cancelled one would.
        if (!m_run->Call(fn) && m_status == DevOk)
            m_status = DevTransferFailed;
    } else {
        fn();
    }
}

void TTavikApi::Tick() {
    if (m_sink && m_reporting)
        RunOnCaller([this] { m_sink->Tick(); });
}

// ---------------------------------------------------------------------------------------------
// Block calls and loops

namespace {

quint16 BlockCode(const quint8* rec) {
    return quint16(rec[TTftpBlock::CodeOffset] | (rec[TTftpBlock::CodeOffset + 1] << 8));
}

QString RemoteName(const QString& fileName) { return QFileInfo(fileName).fileName().toUpper(); }

bool IsLengthListed(const QString& remoteName) {
    for (const char* prefix : {"HW.CFG", "KTC.CFG", "SCF.JAR", "HW.INF"})
        if (remoteName.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

// Makes one block call, through the comm server's client or the local library. When the library
// entry is missing, m_status keeps its old value, so the loops test resolve() before the first
// block.
qint32 TTavikApi::TftpBlock(bool write, const QString& remoteName, quint16 block, quint8* rec) {
    const QByteArray name = ToCp1252(remoteName);
    if (remote()) {
        m_status = write ? m_client->TftpWrite(m_handle, m_address, name, block, rec)
                         : m_client->TftpRead(m_handle, m_address, name, block, rec);
    } else if (write) {
        if (auto fn = lib(TAV_ENTRY(TavTftpWrite)))
            m_status = fn(m_handle, m_address, name.constData(), block, rec);
    } else {
        if (auto fn = lib(TAV_ENTRY(TavTftpRead)))
            m_status = fn(m_handle, m_address, name.constData(), block, rec);
    }
    // Taken from the record even when the call failed, because the retries look for a bad status
    // together with a busy or not-ready code.
    m_lastTftpCode = BlockCode(rec);
    return m_status;
}

qint32 TTavikApi::TftpReadFile(const QString& fileName, int expectedLength) {
    const QString remoteName = RemoteName(fileName);
    if (m_sink && (m_reporting || expectedLength != 0)) {
        if (IsLengthListed(remoteName))
            GetFileLength(fileName, expectedLength);
        RunOnCaller([&] { m_sink->Start(expectedLength, 0); });
    }
    // -1 lies outside the 16-bit codes and so stands for "no answer from the controller".
    m_lastTftpCode = -1;
    m_status = DevOk;
    int received = 0;
    QByteArray stream;
    if (!resolve("TavTftpRead")) { // also through a comm server: the transfer needs the library
        m_status = DevLibraryMissing;
    } else {
        quint8 rec[TTftpBlock::Size];
        // n is wider than the block number so that 65536 can be noticed; a quint16 would return to
        // 0 and read the file again from its start.
        for (int n = 0;; ++n) {
            if (n > 0xffff) {
                // The block number is 16 bits: a longer file cannot be read without wrapping.
                m_status = DevTftpError;
                break;
            }
            const quint16 block = quint16(n);
            std::memset(rec, 0, sizeof rec);
            TftpBlock(false, remoteName, block, rec);
            // Busy is retried at any block, up to 30 times, until the status is good. Not ready,
            // below, is retried just at block 0 and only while that code stays.
            if (m_status != DevOk && m_lastTftpCode == TTftpBlock::CodeBusy) {
                for (int i = 0; i < 30 && m_status != DevOk; ++i) {
                    Tick();
                    Sleep(3000);
                    TftpBlock(false, remoteName, block, rec);
                }
            }
            for (int repeats = 0;
                 m_status != DevOk && m_lastTftpCode == TTftpBlock::CodeNotReady && n == 0 && repeats < 30; ++repeats) {
                Tick();
                Sleep(3000);
                TftpBlock(false, remoteName, block, rec);
            }
            if (m_status == DevOk && m_lastTftpCode == TTftpBlock::CodeData) {
                // rec[0] holds the count and the data follow from rec[1]. The limit of 56 keeps a
                // wrong count, say 200, from reading past the 60-byte record.
                const int count = qMin<int>(rec[0], TTftpBlock::DataSize);
                stream.append(reinterpret_cast<const char*>(rec) + 1, count);
                if (m_sink) {
                    received += count;
                    if (m_reporting) {
                        Tick();
                        bool goOn = true;
                        RunOnCaller([&] { goOn = m_sink->Progress(received); });
                        if (!goOn)
                            m_status = DevTransferFailed;
                    }
                }
                Sleep(50);
            }
            if (m_status != DevOk)
                break;
            if (m_lastTftpCode == TTftpBlock::CodeEnd)
                break;
            if (m_lastTftpCode != TTftpBlock::CodeData) {
                // The controller answered, but neither with data nor with the end: the block
                // was refused. Going on would skip its data and report a broken file as read.
                m_status = DevTftpError;
                break;
            }
        }
    }
    // Whatever arrived is saved, also after a failure; callers look at the status.
    QFile out(fileName);
    // Opening truncates, so an older file is replaced even when nothing arrived. A failure here
    // overrides the status of the transfer.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(stream) != stream.size()) {
        m_lastTftpCode = -1;
        m_status = DevTransferFailed;
    }
    out.close();
    if (m_sink && m_reporting)
        RunOnCaller([&] { m_sink->Finish(); });
    return m_status;
}

// Block 0 carries no data and announces the file, the data go out from block 1, and a block with
// fewer than 56 bytes is the last.
qint32 TTavikApi::TftpWriteFile(const QString& fileName) {
    const QString remoteName = RemoteName(fileName);
    QFile in(fileName);
    if (!in.open(QIODevice::ReadOnly)) {
        m_lastTftpCode = -1;
        m_status = DevTransferFailed;
        return m_status;
    }
    const QByteArray data = in.readAll();
    in.close();
    m_lastTftpCode = -1;
    m_status = DevOk;
    int sent = 0;
    if (m_sink && m_reporting)
        RunOnCaller([&] { m_sink->Start(int(data.size()), 1); });
    quint8 rec[TTftpBlock::Size];
    std::memset(rec, 0, sizeof rec);
    // The +1 is the short closing block: 100 bytes go out as 56 and 44, 112 bytes as 56, 56 and 0,
    // an empty file as one block of 0. Up to 65535 blocks fit, that is 3669959 bytes.
    const qint64 blocksNeeded = data.size() / TTftpBlock::DataSize + 1;
    if (!resolve("TavTftpWrite")) {
        m_status = DevLibraryMissing;
    } else if (blocksNeeded > 0xffff) {
        // Block numbers are 16 bits; the controller would receive the file's end over its start.
        m_status = DevTftpError;
    } else {
        TftpBlock(true, remoteName, 0, rec);
        if (m_status != DevOk && m_lastTftpCode == TTftpBlock::CodeBusy) {
            for (int i = 0; i < 30 && m_status != DevOk; ++i) {
                Tick();
                Sleep(3000);
                TftpBlock(true, remoteName, 0, rec);
            }
        }
        // Unlike reading, writing gets a single retry for this code.
        if (m_status != DevOk && m_lastTftpCode == TTftpBlock::CodeNotReady) {
            Tick();
            Sleep(100);
            DebugTrace(QStringLiteral("tftperror  %  retry"), QString::number(m_lastTftpCode));
            TftpBlock(true, remoteName, 0, rec);
        }
        if (m_status == DevOk && m_lastTftpCode != 0)
            m_status = DevTftpError; // the announcement was refused
        qint64 pos = 0;
        quint16 n = 0;
        while (m_status == DevOk) {
            const int count = int(qMin<qint64>(TTftpBlock::DataSize, data.size() - pos));
            std::memcpy(rec + 1, data.constData() + pos, size_t(count));
            rec[0] = quint8(count);
            pos += count;
            ++n;
            TftpBlock(true, remoteName, n, rec);
            if (m_lastTftpCode != 0) {
                DebugTrace(QStringLiteral("tftperror  %"), QString::number(m_lastTftpCode));
                // A refused block is a failed transfer, never a written file.
                if (m_status == DevOk)
                    m_status = DevTftpError;
            }
            if (m_reporting && m_sink) {
                Tick();
                sent += count;
                bool goOn = true;
                RunOnCaller([&] { goOn = m_sink->Progress(sent); });
                if (!goOn && m_status == DevOk)
                    m_status = DevTransferFailed;
            }
            Sleep(50);
            if (count < TTftpBlock::DataSize)
                break;
        }
    }
    if (m_sink && m_reporting)
        RunOnCaller([&] { m_sink->Finish(); });
    return m_status;
}

bool TTavikApi::ReadFile(const QString& fileName, int length) {
    QString caption;
    GetFileCaption(QFileInfo(fileName).fileName(), caption);
    const QString msg = QStringLiteral("Lese Datei : %");
    TraceBegin(msg, caption);
    {
        // The braces end run before thread, and both before TraceEnd. An exception from Run skips
        // TraceEnd, but the thread has ended by then.
        TReadThread thread(*this, length, fileName);
        TransferRun run(*this);
        run.Run(thread);
    }
    return TraceEnd(msg, caption);
}

bool TTavikApi::WriteFile(const QString& fileName) {
    QString caption;
    GetFileCaption(QFileInfo(fileName).fileName(), caption);
    const QString msg = QStringLiteral("Schreibe Datei : %");
    TraceBegin(msg, caption);
    {
        TWriteThread thread(*this, fileName);
        TransferRun run(*this);
        run.Run(thread);
    }
    return TraceEnd(msg, caption);
}

} // namespace tav
