/*
 * Loads two optional shared libraries at run time and hands them accesses and protocol entries
 * through C functions looked up by name. Each object opens its library and runs the init function
 * in its constructor, takes writes during its life, and calls Exit and unloads in its destructor.
 * No failure is returned to the caller: the outcome of the latest step is kept in m_state, which
 * also decides whether a write is tried, and goes to the debug trace.
 */
#include "controllers/protocolplugins.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"

#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace tav {

namespace {

using InitFn = bool (*)(unsigned char*, qint32);
using InitExtFn = bool (*)(const unsigned char*, qint32, unsigned char*, qint32);
using WriteEvtFn = bool (*)(qint32, const unsigned char*, const unsigned char*, const unsigned char*, double,
                            unsigned char*, qint32);
using WriteProtocolFn = bool (*)(qint32, const unsigned char*, const unsigned char*, const unsigned char*,
                                 const unsigned char*, double, const unsigned char*);

QString g_pluginDir;

// The pointer is valid only while b lives unchanged, so callers keep their converted texts in
// named locals until the foreign call returns.
const unsigned char* u(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

} // namespace

QString ForeignStateText(int state) {
    switch (state) {
    case ForeignOk: return QStringLiteral("OK");
    case ForeignNoLibrary: return QStringLiteral("No DLL");
    case ForeignCallFailed: return QStringLiteral("DLL call failed");
    case ForeignInitFailed: return QStringLiteral("Init failed");
    case ForeignExitFailed: return QStringLiteral("Exit failed");
    case ForeignWriteFailed: return QStringLiteral("Write failed");
    }
    return QString::number(state);
}

// Builds a length-prefixed string: one count byte, then the text. "ABC" becomes the four bytes 3,
// 'A', 'B', 'C'. The cut to 255 characters keeps the count within that byte, and an empty text
// gives a single zero byte.
QByteArray ShortText(const QString& text) {
    QByteArray body = ToCp1252(text.left(255)); // the plug-ins take texts as the database holds them
    QByteArray out(1, char(quint8(body.size())));
    out += body;
    return out;
}

// Read at each load, so it must be set before a plug-in object is constructed; objects that
// already exist keep their library.
void SetForeignPluginDir(const QString& dir) { g_pluginDir = dir; }
QString ForeignPluginDir() { return g_pluginDir.isEmpty() ? GetAppDir() : g_pluginDir; }

tforeignbase::~tforeignbase() {
    if (m_handle)
        dlclose(m_handle);
}

bool tforeignbase::load(const QString& fileName) {
    m_state = ForeignOk;
    const QString path = QDir(ForeignPluginDir()).filePath(fileName);
    // Tells a library that is not installed from one that is there but cannot be loaded; finish()
    // and writable() treat the two differently.
    if (!QFileInfo(path).isFile()) {
        m_state = ForeignNoLibrary;
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of during a later call. RTLD_LOCAL keeps
    // names such as Init and Exit, looked up in both libraries, out of the global symbol scope.
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_state = ForeignCallFailed;
        return false;
    }
    return true;
}

void* tforeignbase::symbol(const char* name) const { return m_handle ? dlsym(m_handle, name) : nullptr; }

// A failed call or write does not block later ones, so one rejected entry does not stop those
// after it.
bool tforeignbase::writable() { return m_state != ForeignNoLibrary && m_state != ForeignInitFailed; }

void tforeignbase::finish() {
    if (m_state == ForeignNoLibrary) {
        DebugTrace(QStringLiteral("exitforeign %"), StateText());
        return;
    }
    // Drops the state of earlier writes, so that the last trace reports the exit alone.
    m_state = ForeignOk;
    if (!m_handle) {
        m_state = ForeignCallFailed;
    } else {
        auto exitFn = reinterpret_cast<InitFn>(symbol("Exit"));
        unsigned char msg[256] = {0};
        if (!exitFn)
            m_state = ForeignCallFailed;
        else if (!exitFn(msg, 255))
            m_state = ForeignExitFailed;
        // Must follow the Exit call, whose code lies in the library. Clearing the handle keeps the
        // base destructor, which runs next, from closing it again.
        dlclose(m_handle);
        m_handle = nullptr;
    }
    DebugTrace(QStringLiteral("exitforeign %"), StateText());
}

QString tforeignevent::LibraryName() { return QStringLiteral("getevt.so"); }

tforeignevent::tforeignevent() {
    if (load(LibraryName())) {
        auto init = reinterpret_cast<InitFn>(symbol("Init"));
        unsigned char msg[256] = {0};
        if (!init)
            m_state = ForeignCallFailed;
        else if (!init(msg, 255))
            m_state = ForeignInitFailed;
    }
    DebugTrace(QStringLiteral("initforeign %"), StateText());
}

tforeignevent::~tforeignevent() { finish(); }

void tforeignevent::WriteEvent(int event, const QString& persId, const QString& keyNo, const QString& lineName,
                               TDateTime time) {
    if (!writable())
        return;
    auto fn = reinterpret_cast<WriteEvtFn>(symbol("WriteEvt"));
    if (!fn) {
        m_state = ForeignCallFailed;
    } else {
        unsigned char msg[256] = {0};
        const QByteArray p = ShortText(persId), k = ShortText(keyNo), l = ShortText(lineName);
        m_state = fn(event, u(p), u(k), u(l), time.value(), msg, 255) ? ForeignOk : ForeignWriteFailed;
    }
    DebugTrace(QStringLiteral("writeforeign %"), StateText());
}

QString tforeignprotocol::LibraryName() { return QStringLiteral("getprotocol.so"); }

tforeignprotocol::tforeignprotocol(const QString& databaseName, int userId) {
    if (load(LibraryName())) {
        unsigned char msg[256] = {0};
        bool ok = false;
        // Init is the fallback only for a library without InitExt; an InitExt that returns false
        // is final.
        if (auto initExt = reinterpret_cast<InitExtFn>(symbol("InitExt"))) {
            const QByteArray db = ShortText(databaseName);
            ok = initExt(u(db), userId, msg, 255);
            if (!ok)
                m_state = ForeignInitFailed;
        } else if (auto init = reinterpret_cast<InitFn>(symbol("Init"))) {
            ok = init(msg, 255);
            if (!ok)
                m_state = ForeignInitFailed;
        } else {
            m_state = ForeignCallFailed;
        }
    }
    DebugTrace(QStringLiteral("initforeign %"), StateText());
}

tforeignprotocol::~tforeignprotocol() { finish(); }

void tforeignprotocol::WriteProtocol(int kind, const QString& zelId, const QString& lineName, const QString& persId,
                                     const QString& keyNo, TDateTime time, const QString& text) {
    if (!writable())
        return;
    auto fn = reinterpret_cast<WriteProtocolFn>(symbol("WriteProtocol"));
    if (!fn) {
        m_state = ForeignCallFailed;
    } else {
        const QByteArray z = ShortText(zelId), l = ShortText(lineName), p = ShortText(persId), k = ShortText(keyNo),
                         t = ShortText(text);
        m_state = fn(kind, u(z), u(l), u(p), u(k), time.value(), u(t)) ? ForeignOk : ForeignWriteFailed;
    }
    DebugTrace(QStringLiteral("writeforeign %"), StateText());
}

} // namespace tav
