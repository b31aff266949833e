/*
 * Runs actions of the Firebird service manager over one handle, m_service, and collects the text
 * they print. Attach must come first: ServerVersion, Start and ReadOutput throw EDatabaseError
 * while no handle is held. Start sends an action with its parameters, then ReadOutput polls the
 * same handle until the action has nothing more to say or to ask for. The engine calls run inside
 * guarded, except in Detach, which catches the engine's exception itself because the destructor
 * calls it too.
 */
#include "foundation/dbengine.h"

#include "foundation/platform/cp1252.h"

#include <QIODevice>

namespace tav {

using namespace dbengine;

// --- services manager ----------------------------------------------------------------------

TTavServiceManager::~TTavServiceManager() { Detach(); }

// Gives up an earlier handle first, so a second Attach does not leak it. If the new attachment
// fails, the object stays detached.
void TTavServiceManager::Attach(const QString& server, const QString& password)
{
    Detach();
    // An empty server name addresses the local service manager. Otherwise host and port go in
    // front: server "srv" gives "srv/", the port number, then ":service_mgr".
    const QByteArray name = server.isEmpty()
        ? QByteArrayLiteral("service_mgr")
        : fileNameBytes(server) + '/' + QByteArray::number(DatabaseServerPort) + ":service_mgr";
    guarded([&]() {
        Status st;
        IXpbBuilder* spb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        try {
            spb->insertString(&st, isc_spb_user_name, "SYSDBA");
            spb->insertString(&st, isc_spb_password, ToCp1252(password).constData());
            spb->insertTag(&st, isc_spb_utf8_filename); // the texts of the actions are file names
            m_service = master()->getDispatcher()->attachServiceManager(&st, name.constData(), spb->getBufferLength(&st),
                                                                         spb->getBuffer(&st));
        } catch (...) {
            // The builder has to be disposed of by hand on both paths, or it would leak when an
            // insert or the attach throws.
            spb->dispose();
            throw;
        }
        spb->dispose();
    });
}

void TTavServiceManager::Detach()
{
    if (!m_service)
        return;
    try {
        Status st;
        m_service->detach(&st);
    } catch (const FbException&) {
        // A successful detach gives up the reference by itself; after a failed one it has to be
        // released here. Either way m_service ends as null, so a repeated Detach returns at once.
        m_service->release();
    }
    m_service = nullptr;
}

namespace {
// Reads one clumplet "tag, 2-byte length, text" of a service answer.
bool readServiceText(const unsigned char*& p, const unsigned char* end, QString& text)
{
    // The caller has consumed the tag already, so p stands on the length. On success p ends behind
    // the text, ready for the next tag.
    if (end - p < 2)
        return false;
    // Little-endian on every host: the bytes 5 and 1 give 5 + 256 = 261.
    const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
    p += 2;
    // Compares with the bytes left before p moves, so a length larger than the rest of the buffer
    // is never read.
    if (unsigned(end - p) < len)
        return false;
    text = QString::fromLocal8Bit(reinterpret_cast<const char*>(p), qsizetype(len));
    p += len;
    return true;
}
} // namespace

QString TTavServiceManager::ServerVersion()
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    return guarded([&]() {
        Status st;
        const unsigned char items[] = {isc_info_svc_server_version};
        unsigned char buffer[1024] = {};
        m_service->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
        const unsigned char* p = buffer;
        QString version;
        // An answer that starts with another tag, or is cut short, gives an empty version and no
        // exception.
        if (*p++ == isc_info_svc_server_version)
            readServiceText(p, buffer + sizeof buffer, version);
        return version;
    });
}

// Only launches the action: the call returns while the action is still running, and its output is
// fetched with ReadOutput.
void TTavServiceManager::Start(int action, const QList<Item>& items)
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    guarded([&]() {
        Status st;
        IXpbBuilder* spb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        try {
            // The action's tag has to lead the block, because the engine reads what follows as the
            // parameters of that action. The items keep the order of the list.
            spb->insertTag(&st, static_cast<unsigned char>(action));
            for (const Item& item : items) {
                switch (item.kind) {
                case Item::Tag:
                    spb->insertTag(&st, static_cast<unsigned char>(item.tag));
                    break;
                case Item::Text:
                    spb->insertString(&st, static_cast<unsigned char>(item.tag), fileNameBytes(item.text).constData());
                    break;
                case Item::Number:
                    spb->insertInt(&st, static_cast<unsigned char>(item.tag), item.number);
                    break;
                }
            }
            m_service->start(&st, spb->getBufferLength(&st), spb->getBuffer(&st));
        } catch (...) {
            spb->dispose();
            throw;
        }
        spb->dispose();
    });
}

QStringList TTavServiceManager::ReadOutput(QIODevice* input)
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    return guarded([&]() {
        Status st;
        QStringList lines;
        const unsigned char receive[] = {isc_info_svc_stdin, isc_info_svc_line};
        // Without an input the first entry is skipped, so the engine is asked for lines only.
        const unsigned char* const items = input ? receive : receive + 1;
        const unsigned itemCount = input ? 2 : 1;
        // What the action asked to read: sent with the next query, an empty piece at the end of
        // the input.
        unsigned wanted = 0;
        QByteArray send;
        // Bounded: an action ends with an empty line and no wish to read; the count only guards
        // against an engine fault.
        for (int round = 0; round < 10000000; ++round) {
            send.clear();
            if (wanted) {
                // The cap keeps the size within the two length bytes written below: a piece of 300
                // bytes is announced as 44 and 1.
                const QByteArray piece = input->read(qMin<qint64>(wanted, 32000));
                send.append(char(isc_info_svc_line));
                send.append(char(piece.size() & 0xff));
                send.append(char(piece.size() >> 8));
                send.append(piece);
                send.append(char(isc_info_end));
            }
            unsigned char buffer[8192] = {};
            m_service->query(&st, unsigned(send.size()), reinterpret_cast<const unsigned char*>(send.constData()),
                             itemCount, items, sizeof buffer, buffer);
            const unsigned char* p = buffer;
            const unsigned char* const end = buffer + sizeof buffer;
            bool line = false;
            bool emptyLine = false;
            wanted = 0;
            while (p < end && *p != isc_info_end) {
                const unsigned char item = *p++;
                if (item == isc_info_svc_line) {
                    QString text;
                    // A malformed answer ends the reading with the lines gathered so far, without
                    // an exception.
                    if (!readServiceText(p, end, text))
                        return lines;
                    line = true;
                    if (text.isEmpty())
                        emptyLine = true;
                    else
                        lines << text;
                } else if (item == isc_info_svc_stdin) {
                    if (end - p < 4)
                        return lines;
                    wanted = unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
                    p += 4;
                } else if (item != isc_info_truncated && item != isc_info_svc_timeout && item != isc_info_data_not_ready) {
                    return lines;
                }
            }
            // An answer with an empty line, or with no line at all, ends the loop, unless the
            // action asked for input: then another round must deliver it.
            if ((emptyLine || !line) && !wanted)
                break;
        }
        return lines;
    });
}

} // namespace tav
