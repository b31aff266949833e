#pragma once
// A TFTP client that puts one file (write request, octet mode, 512-byte blocks). It blocks the
// calling thread and holds no shared state, so any thread may use it.
#include <QString>
#include <cstdint>

namespace tav {

struct TftpTiming {
    int timeoutMs = 1000; // wait for each answer
    int retries = 5;      // sends of one packet after the first before giving up
};

// Puts the local file to Host (a dotted address or a host name) under the remote name "AU".
// False on any error: unreadable file, unknown host, refused or unanswered request, an error
// packet of the server.
bool TftpUploadFile(const QString& host, const QString& fileName, std::uint16_t port = 69,
                    const TftpTiming& timing = TftpTiming());

} // namespace tav
