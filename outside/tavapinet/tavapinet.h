#pragma once
/*
 * Entry points of the controller network library (libtavapinet.so).
 *
 * The device API loads the library at run time and looks every entry point up by name; the comm
 * server links it. Every entry point returns a status: 0 success, otherwise the device status
 * codes (1 invalid connection, 2 invalid address, 4 access denied, 128 not supported, 512
 * transfer failed / no answer, 1024 bad parameters, 2048 connect failed, 8192 wrong version,
 * 0x8000 unknown error). Records are passed as raw bytes of the sizes given below; the library
 * copies them unchanged. Text arguments are zero-terminated. All integers are little-endian.
 *
 * This library reaches the simulated controllers of outside/zelsim (see outside/README.md).
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define TAVAPINET_EXPORT __attribute__((visibility("default")))
#else
#define TAVAPINET_EXPORT
#endif

/* Sizes of the records that pass through the library. */
enum {
    TAV_VERSION_SIZE = 32,
    TAV_HWSTA_SIZE = 28,
    TAV_NAME_SIZE = 29,
    TAV_SERIAL_SIZE = 16,
    TAV_FILENAME_FIELD_SIZE = 10,
    TAV_DEVICESTATUS_SIZE = 20,
    TAV_SERVICEREQUEST_SIZE = 16,
    TAV_OUTPUT_SIZE = 12,
    TAV_LINE_SIZE = 10,
    TAV_LINEX_SIZE = 8,
    TAV_EVENT_SIZE = 116,
    TAV_TFTPBLOCK_SIZE = 60,
    TAV_COMPORTS_BUFFER = 10001,
    TAV_MACADDRESS_BUFFER = 5001,
    TAV_SEARCH_BUFFER = 10001,
    TAV_CMDREPLY_BUFFER = 10000,
    TAV_CALLNUMBER_SIZE = 256
};

/* Statuses that more than one program of the stand-ins names. */
enum {
    TAV_STATUS_OK = 0,
    TAV_STATUS_INVALID_CONNECTION = 1,
    TAV_STATUS_NOT_SUPPORTED = 128,
    TAV_STATUS_TRANSFER_FAILED = 512,
    TAV_STATUS_BAD_PARAMETERS = 1024,
    TAV_STATUS_CONNECT_FAILED = 2048,
    TAV_STATUS_WRONG_VERSION = 8192,
    TAV_STATUS_DEADLY = 0x80000
};

/* The 10-byte, zero-padded file-name field of TavGetFileLength, passed by value. */
typedef struct TavFileNameField {
    char name[TAV_FILENAME_FIELD_SIZE];
} TavFileNameField;

typedef int32_t TavStatus;

/* Connections. Handles are 32-bit; 0 is never a valid handle. */
TAVAPINET_EXPORT TavStatus TavIsVersionValid(int32_t major, int32_t minor);
TAVAPINET_EXPORT TavStatus TavConnect(int32_t major, int32_t minor, const char* port, int32_t userId,
                                      uint16_t commTimeout1, uint16_t commTimeout2, int32_t* handle);
TAVAPINET_EXPORT TavStatus TavConnect8Bit(int32_t major, int32_t minor, const char* port, int32_t userId,
                                          uint16_t commTimeout1, uint16_t commTimeout2, int32_t* handle);
TAVAPINET_EXPORT TavStatus TavConnectNet(int32_t major, int32_t minor, const char* ipAddress, uint16_t port,
                                         int32_t userId, uint16_t netTimeout1, uint16_t netTimeout2,
                                         uint16_t ping, int32_t* handle);
/* A modem call: commHandle is the open file descriptor of the line the call was made on. */
TAVAPINET_EXPORT TavStatus TavConnectRemote(int32_t major, int32_t minor, intptr_t commHandle, int32_t userId,
                                            int32_t* handle);
TAVAPINET_EXPORT TavStatus TavDisconnect(int32_t handle);
TAVAPINET_EXPORT TavStatus TavSetCallnrRemote(int32_t handle, const char* number /* 256 bytes */);

/* Controller operations on an open handle and a bus address. */
TAVAPINET_EXPORT TavStatus TavIsZelUp(int32_t handle, uint8_t address);
TAVAPINET_EXPORT TavStatus TavGetVersion(int32_t handle, uint8_t address, void* version /* 32 */);
TAVAPINET_EXPORT TavStatus TavSetAddress(int32_t handle, uint8_t address, uint8_t newAddress, int32_t reserved);
TAVAPINET_EXPORT TavStatus TavSetAddressWithSerialnumber(int32_t handle, uint8_t address, uint8_t newAddress,
                                                         const void* serial /* 16 */);
TAVAPINET_EXPORT TavStatus TavSetUserID(int32_t handle, uint8_t address, int32_t newUserId);
TAVAPINET_EXPORT TavStatus TavGetHWSTA(int32_t handle, uint8_t address, void* hwInfo /* 28 */);
TAVAPINET_EXPORT TavStatus TavSetName(int32_t handle, uint8_t address, const void* name /* 29 */);
TAVAPINET_EXPORT TavStatus TavGetFileLength(int32_t handle, uint8_t address, TavFileNameField name,
                                            int32_t* length);
/* One 56-byte TFTP block: record of 60 bytes (count, 56 data bytes, filler, 16-bit code). */
TAVAPINET_EXPORT TavStatus TavTftpRead(int32_t handle, uint8_t address, const char* fileName, uint16_t block,
                                       void* record /* 60 */);
TAVAPINET_EXPORT TavStatus TavTftpWrite(int32_t handle, uint8_t address, const char* fileName, uint16_t block,
                                        void* record /* 60 */);

/* Control-centre and anti-passback operations. */
TAVAPINET_EXPORT TavStatus TavGetEoLOfAllLines(int32_t handle, uint8_t address, void* line1, void* line2,
                                               void* line3, void* line4 /* 10 each */, void* extra /* 8 */);
TAVAPINET_EXPORT TavStatus TavGetKeycodesOfAllLines(int32_t handle, uint8_t address, void* line1, void* line2,
                                                    void* line3, void* line4 /* 10 each */, void* extra /* 8 */);
TAVAPINET_EXPORT TavStatus TavSrqActivation(int32_t handle, uint8_t address, uint32_t mask0, uint32_t mask1,
                                            uint32_t mask2, uint32_t mask3);
TAVAPINET_EXPORT TavStatus TavSrqActivationExt(int32_t handle, uint8_t address, uint32_t mask0, uint32_t mask1,
                                               uint32_t mask2, uint32_t mask3, uint32_t params0,
                                               uint32_t params1);
TAVAPINET_EXPORT TavStatus TavOutput(int32_t handle, uint8_t address, const void* output /* 12 */);
TAVAPINET_EXPORT TavStatus TavGetDeviceStatus(int32_t handle, uint8_t address, void* status /* 20 */);
TAVAPINET_EXPORT TavStatus TavGetServiceRequest(int32_t handle, uint8_t address, void* request /* 16 */);
TAVAPINET_EXPORT TavStatus TavSetRTC(int32_t handle, uint8_t address, uint8_t weekday, uint16_t year,
                                     uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second);
TAVAPINET_EXPORT TavStatus TavPermit(int32_t handle, uint8_t address, uint16_t line1a, uint16_t line1b,
                                     uint16_t line2a, uint16_t line2b, uint16_t line3a, uint16_t line3b,
                                     uint16_t line4a, uint16_t line4b);
TAVAPINET_EXPORT TavStatus TavGetLastEventItemNoSRQ2(int32_t handle, uint8_t address, void* entry /* 116 */);
TAVAPINET_EXPORT TavStatus TavGetPrevEventItem2(int32_t handle, uint8_t address, void* entry /* 116 */);
/* 0x80000 when the network connection of the handle is lost for good, else 0. */
TAVAPINET_EXPORT TavStatus TavGetDeadlyError(int32_t handle);

/* Waiting instead of polling: until the interface tells of a service request on the connection
 * (a controller on it has a request that its mask lets through, told again after each request
 * to it while the request stays), wakeFd (a descriptor of the caller's, -1 none) becomes
 * readable, or timeoutMs pass. The first wait asks the interface for its notices; when it
 * refuses them the wait answers 128, when it does not answer in time the wait ends as timed out
 * and the next one asks again. A notice that another thread's call reads
 * meanwhile ends the wait as well. event: one of TAV_WAIT_*. 512 when the connection is lost. */
enum { TAV_WAIT_TOLD = 0, TAV_WAIT_WOKEN = 1, TAV_WAIT_TIMEOUT = 2 };
TAVAPINET_EXPORT TavStatus TavWaitServiceRequest(int32_t handle, int32_t wakeFd, int32_t timeoutMs, int32_t* event);

/* Queries of this computer and of the ZEL-Net interfaces (no handle). The text buffers are
 * zero-terminated on return; their sizes are the TAV_*_BUFFER values. */
TAVAPINET_EXPORT TavStatus TavGetAvailableComPorts(char* buffer /* 10001 */);
TAVAPINET_EXPORT TavStatus TavGetMacAddress(char* buffer /* 5001 */);
TAVAPINET_EXPORT TavStatus TavGetAvailableZELNet(const char* localAddress, const char* targetAddress,
                                                 int32_t mode, uint16_t port2, uint16_t port1,
                                                 char* buffer /* 10001 */);
/* length: in, the command's length in bytes; out, the reply's length in bytes. */
TAVAPINET_EXPORT TavStatus TavSetCmd(const char* localAddress, const char* targetAddress, uint16_t port,
                                     const char* command, char* reply /* 10000 */, int32_t* length);
TAVAPINET_EXPORT TavStatus TavPing(const char* address, int32_t timeout);

#ifdef __cplusplus
}
#endif
