#include "foundation/dbengine.h"

#include "foundation/platform/cp1252.h"

namespace tav {

using namespace dbengine;

// --- services manager ----------------------------------------------------------------------

TTavServiceManager::~TTavServiceManager() { Detach(); }

void TTavServiceManager::Attach(const QString& server, const QString& password)
{
    Detach();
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
        m_service->release();
    }
    m_service = nullptr;
}

namespace {
// Reads one clumplet "tag, 2-byte length, text" of a service answer.
bool readServiceText(const unsigned char*& p, const unsigned char* end, QString& text)
{
    if (end - p < 2)
        return false;
    const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
    p += 2;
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
        if (*p++ == isc_info_svc_server_version)
            readServiceText(p, buffer + sizeof buffer, version);
        return version;
    });
}

void TTavServiceManager::Start(int action, const QList<Item>& items)
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    guarded([&]() {
        Status st;
        IXpbBuilder* spb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        try {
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

QStringList TTavServiceManager::ReadOutput()
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    return guarded([&]() {
        Status st;
        QStringList lines;
        const unsigned char items[] = {isc_info_svc_line};
        // Bounded: an action ends with an empty line; the count only guards against an engine fault.
        for (int round = 0; round < 1000000; ++round) {
            unsigned char buffer[8192] = {};
            m_service->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
            const unsigned char* p = buffer;
            if (*p++ != isc_info_svc_line)
                break;
            QString line;
            if (!readServiceText(p, buffer + sizeof buffer, line) || line.isEmpty())
                break;
            lines << line;
        }
        return lines;
    });
}

} // namespace tav
