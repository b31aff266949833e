#pragma once
// The interface versions this suite speaks, one name each: the network library's and comm
// server's interface (sent with every connect and version check) and the LAN driver of the
// network interfaces. Stored versions (tblnetwork.rpcversion and zelnetversion, the settings
// TestTavComm and TestIPLan) are major × 10 + minor.

namespace tav {

inline constexpr int InterfaceVersionMajor = 3;
inline constexpr int InterfaceVersionMinor = 4;
// The comm server of this interface: 34.
inline constexpr int CommServerVersion = InterfaceVersionMajor * 10 + InterfaceVersionMinor;
// The LAN driver of the network interfaces: 2.9.
inline constexpr int LanDriverVersion = 29;

} // namespace tav
