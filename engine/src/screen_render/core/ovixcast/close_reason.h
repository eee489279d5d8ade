#pragma once

namespace cm {

// Reasons the connection layers and session bases give to onClose / onError.
constexpr int kCloseConnectionEnded = -6;  // peer closed, read error, exception or failed write
constexpr int kCloseRecvOverflow = -1;     // a received text did not fit the receive buffer
constexpr int kCloseUdpIdle = -21;         // a UDP peer sent nothing for too long

}  // namespace cm
