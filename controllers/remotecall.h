#pragma once
// The remote-call protocol to the comm server: the message buffer with its field encodings and
// its 1024-byte checksummed block framing, and the client that sends one function code per call
// over one TCP connection and reads the server's values back into the caller's variables.
//
// All multi-byte fields are little-endian without padding. Strings are raw bytes on the wire
// (callers convert with ToCp1252/FromCp1252). Records are fixed-size byte blocks passed as
// pointers; their sizes are the constants below.
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>

namespace tav {

// Status codes produced by the client itself (the others come from the server's result field).
enum RemoteCallStatus : qint32 {
    RpcConnectionClosed = 32769, // "RPC-Verbindung geschlossen"
    RpcException = 32770,        // "RPC Ausnahmefehler"
    RpcReadError = 32771,        // "RPC Fehler beim Lesen der Daten"
    RpcWriteError = 32772,       // "RPC Fehler beim Schreiben der Daten"
    RpcServerError = 32773,      // "RPC Serverfehler"
    RpcError = 0x10000,          // "RPC-Fehler"
};

// Function codes of the protocol.
enum RemoteFunction : quint8 {
    RfConnect9Bit = 1,
    RfConnect8Bit = 2,
    RfConnectNet = 4,
    RfDisconnect = 5,
    RfSetAddress = 6,
    RfSetUserId = 7,
    RfGetVersion = 8,
    RfTftpRead = 11,
    RfTftpWrite = 12,
    RfGetHwSta = 14,
    RfSetName = 16,
    RfGetDeviceStatus = 17,
    RfGetServiceRequest = 21,
    RfSetAddressWithSerial = 22,
    RfIsZelUp = 23,
    RfSetRtc = 24,
    RfSrqActivation = 25,
    RfOutput = 28,
    RfGetKeycodesOfAllLines = 29,
    RfPermit = 30,
    RfGetComPorts = 32,
    RfSearchZelNet = 33,
    RfZelNetCommand = 34,
    RfGetMacAddresses = 35,
    RfCheckVersion = 36,
    RfSrqActivationExt = 37,
    RfGetEolOfAllLines = 38,
    RfGetLastEventItemNoSrq2 = 39,
    RfGetPrevEventItem2 = 40,
    RfGetFileLength = 42,
    RfPing = 43,
    RfGetDeadlyError = 44,
};

// One-byte replies of the server.
constexpr quint8 RemoteReplyServerError = 254;
constexpr quint8 RemoteReplyBusy = 255;

// Record sizes carried by the calls.
constexpr int RecVersionSize = 32;
constexpr int RecTftpBlockSize = 60;
constexpr int RecHwInfoSize = 28;
constexpr int RecNameSize = 29;
constexpr int RecDeviceStatusSize = 20;
constexpr int RecServiceRequestSize = 16;
constexpr int RecSerialSize = 16;
constexpr int RecSrqMaskSize = 16;
constexpr int RecSrqParamsSize = 8;
constexpr int RecOutputSize = 12;
constexpr int RecLineSize = 10;
constexpr int RecLineExtraSize = 8;
constexpr int RecEventEntrySize = 116;
constexpr int RecFileNameSize = 10;

class tdatabuffer {
public:
    static constexpr int Capacity = 10000;
    static constexpr int BlockSize = 1024;
    static constexpr int FirstBlockPayload = 1020; // after the two length bytes
    static constexpr int NextBlockPayload = 1022;

    // Answers of TakeReceivedBlock.
    enum BlockAnswer { BlockComplete = 0, BlockMore = 1, BlockBadSum = 2, BlockBadLength = 3 };

    // A saved copy of the message (length and payload), for resending.
    struct Saved {
        quint16 length = 0;
        QByteArray payload;
    };

    tdatabuffer();

    void Clear();
    bool Put(const void* data, int size);
    bool Get(void* data, int size);
    bool PutString(const QByteArray& text);
    bool GetString(QByteArray& text);

    bool PutByte(quint8 v) { return Put(&v, 1); }
    bool PutWord(quint16 v);
    bool PutInt(qint32 v);
    bool GetByte(quint8& v) { return Get(&v, 1); }
    bool GetWord(quint16& v);
    bool GetInt(qint32& v);

    void SaveTo(Saved& saved) const;
    void RestoreFrom(const Saved& saved);
    void SeekEnd() { m_position = m_length; }

    // Fills the next 1024-byte block of the message; true when more blocks follow. After the
    // last block the send cursor returns to the start, so the message can be sent again.
    bool NextSendBlock(quint8* block);
    // Takes one received 1024-byte block; the first block of a message clears the buffer.
    // After BlockComplete the position is 0, ready for reading.
    int TakeReceivedBlock(const quint8* block);
    // Forget a partly sent or received message (the next block starts a new one).
    void ResetTransfer();

    quint16 Position() const { return m_position; }
    void SetPosition(quint16 position) { m_position = position; }
    quint16 Length() const { return m_length; }
    const quint8* Data() const { return m_payload.data(); }
    QByteArray Payload() const; // the valid bytes

private:
    quint16 m_position = 0;
    quint16 m_length = 0;
    std::array<quint8, Capacity> m_payload{};
    // block transfer state
    int m_sendOffset = -1;  // -1: the next block is the first
    int m_recvOffset = -1;  // -1: the next block is the first
};

// Splits a whole message into its blocks (used by the server and by tests).
QByteArray EncodeBlocks(const tdatabuffer& buffer);

class TClient {
public:
    // Error mapping: the current client, or the older one of the anti-passback programs, in
    // which every transport failure gives 0x10000.
    enum class ErrorMode { Current, Older };

    // Connects at once to Host on [Server] Port of CommParam.ini with [Timeouts] RPCTimeout as
    // read time-out. "LOCALHOST" is replaced by this computer's name.
    explicit TClient(const QString& host, ErrorMode mode = ErrorMode::Current);
    // The same with explicit port and time-out (milliseconds, taken as given).
    TClient(const QString& host, quint16 port, int readTimeoutMs, ErrorMode mode = ErrorMode::Current);
    ~TClient();
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    bool IsConnected() const;
    const QString& Host() const { return m_host; }
    quint16 Port() const { return m_port; }
    ErrorMode Mode() const { return m_mode; }
    int ReadTimeout() const { return m_readTimeoutMs; }
    void Disconnect(); // closes the TCP connection

    // The pause between busy retries; tests make it shorter or count the waits.
    void SetBusySleep(std::function<void(int ms)> sleep);

    // One call per function code. Each returns the exchange's status when it is not 0,
    // otherwise the server's result. Output records and values are taken from the reply
    // whenever the whole reply was read (also with a non-zero result: a TFTP block reply carries
    // its code in the record).
    qint32 Connect9Bit(qint32 major, qint32 minor, const QByteArray& port, qint32 userId, qint32& handle);
    qint32 Connect8Bit(qint32 major, qint32 minor, const QByteArray& port, qint32 userId, qint32& handle);
    qint32 ConnectNet(qint32 major, qint32 minor, const QByteArray& ip, quint16 port, qint32 userId, qint32& handle);
    qint32 DisconnectHandle(qint32 handle);
    qint32 SetAddress(qint32 handle, quint8 address, quint8 newAddress);
    qint32 SetUserId(qint32 handle, quint8 address, qint32 newUserId);
    qint32 GetVersion(qint32 handle, quint8 address, void* version /*32*/);
    qint32 TftpRead(qint32 handle, quint8 address, const QByteArray& fileName, quint16 block, void* rec /*60*/);
    qint32 TftpWrite(qint32 handle, quint8 address, const QByteArray& fileName, quint16 block, void* rec /*60*/);
    qint32 GetHwSta(qint32 handle, quint8 address, void* info /*28*/);
    qint32 SetName(qint32 handle, quint8 address, const void* name /*29*/);
    qint32 GetDeviceStatus(qint32 handle, quint8 address, void* rec /*20*/);
    qint32 GetServiceRequest(qint32 handle, quint8 address, void* rec /*16*/);
    qint32 SetAddressWithSerial(qint32 handle, quint8 address, quint8 newAddress, const void* serial /*16*/);
    qint32 IsZelUp(qint32 handle, quint8 address);
    qint32 SetRtc(qint32 handle, quint8 address, quint8 weekday, quint16 year, quint8 month, quint8 day,
                  quint8 hour, quint8 minute, quint8 second);
    qint32 SrqActivation(qint32 handle, quint8 address, const void* mask /*16*/);
    qint32 Output(qint32 handle, quint8 address, const void* rec /*12*/);
    qint32 GetKeycodesOfAllLines(qint32 handle, quint8 address, void* l1, void* l2, void* l3, void* l4 /*10 each*/,
                                 void* x /*8*/);
    qint32 Permit(qint32 handle, quint8 address, const std::array<quint16, 8>& values);
    qint32 GetComPorts(QByteArray& text);
    qint32 SearchZelNet(const QByteArray& localAddress, const QByteArray& targetAddress, qint32 mode, quint16 port2,
                        quint16 port1, QByteArray& text);
    qint32 ZelNetCommand(const QByteArray& localAddress, const QByteArray& targetAddress, quint16 port,
                         const QByteArray& command, QByteArray& reply);
    qint32 GetMacAddresses(QByteArray& text);
    qint32 CheckVersion(qint32 major, qint32 minor);
    qint32 SrqActivationExt(qint32 handle, quint8 address, const void* mask /*16*/, const void* params /*8*/);
    qint32 GetEolOfAllLines(qint32 handle, quint8 address, void* l1, void* l2, void* l3, void* l4 /*10 each*/,
                            void* x /*8*/);
    qint32 GetLastEventItemNoSrq2(qint32 handle, quint8 address, void* entry /*116*/);
    qint32 GetPrevEventItem2(qint32 handle, quint8 address, void* entry /*116*/);
    qint32 GetFileLength(qint32 handle, quint8 address, const void* name /*10*/, qint32& length);
    qint32 Ping(const QByteArray& address);
    qint32 GetDeadlyError(qint32 handle);

    // One exchange: sends the request in buffer, leaves the reply in it (position 0).
    // 0 on success, otherwise the status of the failure.
    qint32 Transact(tdatabuffer& buffer);

private:
    struct Socket;
    void open();
    qint32 transportFailure(bool closedByPeer, const QString& errorText);
    qint32 framingFailure();
    qint32 recordCall(quint8 code, qint32 handle, quint8 address, void* rec, int size, bool output);

    QString m_host;
    quint16 m_port = 41801;
    int m_readTimeoutMs = 45000;
    ErrorMode m_mode = ErrorMode::Current;
    quint8 m_code = 0;
    std::unique_ptr<Socket> m_socket;
    std::function<void(int)> m_busySleep;
};

} // namespace tav
