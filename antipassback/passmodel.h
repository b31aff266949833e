#pragma once
// The in-memory anti-passback model of the service: passes with their lines, persons, keys,
// counters and alarm outputs, and the controllers, built from the configuration document. Lists
// keep document order and are looked up through a hash by their text key.
#include "foundation/platform/tavdatetime.h"

#include <QDomDocument>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

namespace tav {

// Directions of a line, a person's last passage and come/go events.
enum : int { DirectionUndefined = 0, DirectionCome = 1, DirectionGo = 2 };
// Pass types of the configuration; only the contingent changes the rules.
enum : int { PassTypeUndefined = 0, PassTypeAntipassback = 1, PassTypeTimed = 2, PassTypeContingent = 3 };
// "UNDEFINED", "IN", "OUT" for a direction; the number itself for any other value.
QString DirectionTraceName(int direction);

// An owning list in insertion order with a hash index on the text key.
template <class T>
class TNamedList {
public:
    T* Find(const QString& name) const
    {
        const auto it = m_index.constFind(name);
        return it == m_index.constEnd() ? nullptr : m_items[std::size_t(*it)].second.get();
    }
    T* At(int index) const
    {
        return index >= 0 && index < Count() ? m_items[std::size_t(index)].second.get() : nullptr;
    }
    QString NameAt(int index) const { return index >= 0 && index < Count() ? m_items[std::size_t(index)].first : QString(); }
    int Count() const { return int(m_items.size()); }
    // False (and the item is dropped) when the name is already listed.
    T* Add(const QString& name, std::unique_ptr<T> item)
    {
        if (m_index.contains(name))
            return nullptr;
        m_index.insert(name, Count());
        m_items.emplace_back(name, std::move(item));
        return m_items.back().second.get();
    }

private:
    std::vector<std::pair<QString, std::unique_ptr<T>>> m_items;
    QHash<QString, int> m_index;
};

class tdbobject {
public:
    virtual ~tdbobject() = default;
    virtual void Trace() const = 0; // the record as a trace line
};

class talarm : public tdbobject {
public:
    QString ZelId;
    int Port = 0;
    int AlarmState = -1; // the output's normal state: 1 off, 2 on
    void Trace() const override;
};

class tpass : public tdbobject {
public:
    QString PassId;
    int AccessCount = 0;
    int Actual = 0;
    std::unique_ptr<talarm> Alarm;
    QStringList Persons; // sorted person ids
    void Trace() const override;
};

class tlineparam : public tdbobject {
public:
    int Event = DirectionUndefined;
    int Duration = 0;
    void Trace() const override;
};

class tline : public tdbobject {
public:
    QString ZelId;
    int LineNo = 0;
    TNamedList<tlineparam> Passes; // pass id -> parameters
    void Trace() const override;
};

class tkey : public tdbobject {
public:
    QString PersId;
    void Trace() const override;
};

class tpersparam : public tdbobject {
public:
    TDateTime Sync;  // time of the last committed access
    int Status = DirectionUndefined;
    void Trace() const override;
};

class tpers : public tdbobject {
public:
    QString PersId;
    QString Firstname;
    QString Lastname;
    TNamedList<tpersparam> Passes; // pass id -> state
    void Trace() const override;
};

class tcontrol : public tdbobject {
public:
    QString Name;
    QString RpcServer;
    QString Port;
    int LocalPort = 0; // connection type
    int Address = 0;
    TDateTime LastSync;      // protocol replayed up to here, in the controller's own clock
    QStringList SyncTaken;   // the accesses of LastSync's second already counted (ProtocolAccessId)
    double ClockOffset = 0.0; // PC time minus the controller's clock, measured at the start (days)
    void Trace() const override;
};

// What a key lookup at a line finds: the person's and the line's parameters of the common pass.
struct TKeyAtLine {
    tpersparam* PersParam = nullptr;
    tlineparam* LineParam = nullptr;
    QString PersId;
    QString PassId;
};

// What the service reads of a configuration document: its size, how deep its elements nest (the
// document's own go five levels deep) and how many attributes one element carries (its own carry
// three at most; the reader's cost grows with the square of an element's attributes).
constexpr qsizetype MaxPassDocumentBytes = 64 * 1024 * 1024;
constexpr int MaxPassDocumentDepth = 8;
constexpr int MaxPassElementAttributes = 32;

class tpassdb {
public:
    tpassdb() = default;
    tpassdb(const tpassdb&) = delete;
    tpassdb& operator=(const tpassdb&) = delete;

    // Decrypts the file in memory and loads it; a missing file fails with "file <path> not found".
    bool LoadFile(const QString& path);
    // Builds the model from the document's bytes. Any error: Loaded() false and ErrorText()
    // "PASSDB " + the message; the model is then empty. A document beyond MaxPassDocumentBytes,
    // MaxPassDocumentDepth or MaxPassElementAttributes, or with a markup declaration (<!DOCTYPE
    // and the like: the document needs none), is refused before it is built; elements
    // the model does not know are left out of the write-back. A document whose write-back would
    // not load again is refused too: what the service stores is always a document that loads.
    bool LoadDocument(const QByteArray& xml);
    // The loaded document as it is stored back: InitValues "FALSE", no Actual elements.
    QByteArray WriteBackDocument() const;

    bool Loaded() const { return m_loaded; }
    QString ErrorText() const { return m_error; }
    int UserId() const { return m_userId; }
    int Passtype() const { return m_passtype; }
    bool InitValues() const { return m_initValues; }

    bool FindKeyAtLine(const QString& keyText, const QString& controlName, int lineIndex, TKeyAtLine& hit) const;
    // An older access never overwrites a newer one; one of the same time does when sameTimeWins
    // (accesses applied in the order they happened).
    static void SetPersonState(tpersparam& state, int event, TDateTime time, bool sameTimeWins = false);
    // False when the controller is not in the model.
    bool SetControllerSync(const QString& controlName, TDateTime time);
    tpass* FindPass(const QString& passId) const { return m_passes.Find(passId); }
    tpass* GetPass(int index) const { return m_passes.At(index); }
    int PassCount() const { return m_passes.Count(); }
    tcontrol* FindControl(const QString& name) const { return m_controls.Find(name); }
    tcontrol* GetControl(int index) const { return m_controls.At(index); }
    int ControlCount() const { return m_controls.Count(); }
    tcontrol* GetAlarmControl() const { return m_alarmControl.get(); }
    tpers* FindPersonByKey(const QString& keyText) const;
    tpers* FindPerson(const QString& persId) const { return m_persons.Find(persId); }
    tpers* GetPerson(int index) const { return m_persons.At(index); }
    int PersonCount() const { return m_persons.Count(); }
    tline* FindLine(const QString& controlName, int lineIndex) const;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }

    // Every record as trace lines.
    void TraceAll() const;

private:
    bool loadDocument(const QByteArray& xml, bool checkWriteBack);
    void clear();
    void load(); // throws std::runtime_error with the message

    QMutex m_lock;
    TNamedList<tpass> m_passes;
    TNamedList<tkey> m_keys;
    TNamedList<tline> m_lines;
    TNamedList<tpers> m_persons;
    TNamedList<tcontrol> m_controls;
    int m_userId = 0;
    int m_passtype = 0;
    bool m_loaded = false;
    QString m_error;
    std::unique_ptr<tcontrol> m_alarmControl;
    bool m_initValues = false;
    QDomDocument m_doc; // as loaded, with the start values consumed
};

} // namespace tav
