#pragma once
// The service's durable state: each person's direction in each pass with its time, the free places
// of the contingent passes and how far each controller's protocol has been taken in. One file in
// the service's data folder (service name + ".state"): at the start it is written whole from the
// model (a temporary file, synced, renamed over the old one); afterwards every change is appended
// as whole lines before the call returns, so a kill at any moment leaves every change made. A
// thread of its own syncs the appended lines to the disk at once, so the permit answers never wait
// for the disk; what a power failure takes before that sync is read again from the controllers'
// protocols, because the lines of a commit carry the controller's protocol position with it. Each
// write ends with a mark of its length and check: a write cut off by a crash is passed over whole
// when the file is read, and a line whose values are out of range is passed over.
//
// A write that fails (a full disk) is reported once and the service goes on from the model: from
// then on nothing is appended, and each later change tries to write the whole file anew (on a
// full disk that fails at its first write, before any sync); the first that succeeds ends the
// failure. A kill meanwhile loses nothing the controllers' protocols do not hold, as the
// positions on the disk are the older ones.
#include "antipassback/passmodel.h"
#include "antipassback/permit.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tav {

class TPassStateFile : public IPassJournal {
public:
    using ErrorFunction = std::function<void(const QString& message)>;
    static constexpr qint64 DefaultCompactBytes = 16 * 1024 * 1024;
    explicit TPassStateFile(QString path, ErrorFunction onError = {}, qint64 compactBytes = DefaultCompactBytes);
    ~TPassStateFile() override;
    TPassStateFile(const TPassStateFile&) = delete;
    TPassStateFile& operator=(const TPassStateFile&) = delete;

    QString Path() const { return m_path; }

    // Reads the file into the loaded model: the directions, the controllers' protocol positions
    // and, unless the document brought start values (keepDocumentCounters), the free places; a
    // pass whose number of places changed keeps its occupied places. Persons, passes and
    // controllers no longer in the model are passed over. False when there is no file.
    bool Restore(tpassdb& model, bool keepDocumentCounters) const;
    // Writes the whole model and keeps the file open for appending. False with the error, which
    // the caller reports; when no file is open for appending then, the next changes try again.
    bool Rewrite(const tpassdb& model, QString& error);
    // Appends the lines and has them synced to the disk; the first failure is reported through
    // onError. False, writing nothing, while a rewrite is due.
    bool Append(const QByteArray& lines) override;
    // Waits until everything appended is on the disk (false when a sync failed or the state
    // waits for a rewrite).
    bool Sync();
    // Rewrites the file from the model once the appended lines exceed the constructor's
    // compactBytes (a file that grew for weeks would make the next start read all of it), or
    // when a failed write left it behind the model.
    void Compact(const tpassdb& model) override;
    // A failed write left the file behind the model.
    bool RewriteDue() const { return m_rewriteDue; }

    static QByteArray PersonLine(const QString& passId, const QString& persId, const tpersparam& state);
    static QByteArray PassLine(const tpass& pass);
    static QByteArray ControlLine(const tcontrol& control);

private:
    void fail(const QString& message) const;
    // Reports the first failure after a good write; the later ones are traced.
    void failOnce(const QString& message);
    bool writeWhole(const QByteArray& out, QString& error);

    void syncLoop();
    void stopSyncer();

    QString m_path;
    ErrorFunction m_onError;
    int m_fd = -1;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_synced;
    qint64 m_compactBytes;
    qint64 m_appendedBytes = 0;
    qint64 m_size = 0; // the file's length after the last whole write
    quint64 m_appended = 0; // appends so far
    quint64 m_onDisk = 0;   // appends known to be on the disk
    bool m_syncFailed = false;
    bool m_rewriteDue = true; // nothing written yet, or a write failed
    bool m_failing = false;   // a failure has been reported since the last good write
    bool m_stop = false;
    std::thread m_syncer;
};

// The state file of a service: data folder + "/" + service name + ".state".
QString ServiceStateFileName(const QString& serviceName);

} // namespace tav
