#pragma once
// One station per device bus on this machine. Two stations watching one bus
// would each take every phone that arrives: the tty lock keeps each phone to
// one writer, but each station would record the phones the other writes as
// failed. A station holds an flock on a lock file named after its bus in
// /run/lock (shared by every user, so that a station run as root and one run
// as a user see each other), or in the user's runtime directory where
// /run/lock cannot be used. The lock goes with the process, whatever ends it.
#include <string>

class CStationLock {
public:
    enum class Result {
        Held,         // this station holds the bus
        HeldByOther,  // another station holds it
        Unavailable,  // no lock file can be made: nothing keeps a second station off
    };

    CStationLock() = default;
    ~CStationLock();
    CStationLock(const CStationLock&) = delete;
    CStationLock& operator=(const CStationLock&) = delete;

    // Takes the lock of the bus named `bus` (a bus directory, or "usb" for
    // the machine's USB bus).
    Result Hold(const std::string& bus);
    // The lock file of the last Hold ("" when none could be named).
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};
