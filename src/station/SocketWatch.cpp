#include "station/SocketWatch.h"

#include <algorithm>

CauseSide SideOf(EndCause cause) {
    switch (cause) {
        case EndCause::DeviceNotFound:
        case EndCause::WriteTimeout:
        case EndCause::PortOpenFailed:
        case EndCause::PortNeverCame:
        case EndCause::Removed:
            return CauseSide::Socket;
        case EndCause::NoHelloAnswer:
        case EndCause::WrongHello:
        case EndCause::AckTimeout:
        case EndCause::RequestTimeout:
        case EndCause::HandOverRefused:
        case EndCause::JumpNotAcknowledged:
        case EndCause::BlockRefused:
        case EndCause::EraseRefused:
        case EndCause::RepliesOutOfStep:
            return CauseSide::Phone;
        case EndCause::None:
        case EndCause::ImageRefused:
        case EndCause::Stopped:
        case EndCause::TimeBound:
            return CauseSide::None;
    }
    return CauseSide::None;
}

const char* SideName(CauseSide side) {
    switch (side) {
        case CauseSide::Phone:
            return "phone";
        case CauseSide::Socket:
            return "socket";
        case CauseSide::None:
            break;
    }
    return "";
}

CSocketWatch::CSocketWatch(int suspectAfter) : m_suspectAfter(std::max(1, suspectAfter)) {}

bool CSocketWatch::Note(const std::string& usbPath, EndCause cause) {
    if (usbPath.empty()) return false;
    Socket& socket = m_sockets[usbPath];
    if (cause == EndCause::None) {
        socket.inARow = 0;
        socket.suspect = false;
        return false;
    }
    const CauseSide side = SideOf(cause);
    if (side == CauseSide::None) return false;
    ++(side == CauseSide::Phone ? socket.phoneFailures : socket.socketFailures);
    ++socket.inARow;
    socket.lastCause = cause;
    if (socket.suspect || socket.inARow < m_suspectAfter) return false;
    socket.suspect = true;
    return true;
}

CSocketWatch::Socket CSocketWatch::Of(const std::string& usbPath) const {
    const auto it = m_sockets.find(usbPath);
    return it == m_sockets.end() ? Socket{} : it->second;
}
