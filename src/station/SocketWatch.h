#pragma once
// Which sockets of a station are seen failing. Each ended phone counts for
// its socket (its USB path): a failure adds to the socket's failures in a row,
// a completed phone ends the row; a phone the station stopped (the end of a
// shift, a time bound) or whose images were refused says nothing of its
// socket and leaves the row as it was. After `suspectAfter` failures in a row
// the socket is suspect; it stays so until a phone completes there.
//
// A failure is the phone's own (it refused a block, answered wrongly) or the
// socket's (its link could not be opened, went mid-write, its modem port never
// came): both count in the row, and are totalled apart per socket.
#include <map>
#include <string>

#include "engine/RunEvent.h"

// Whose fault a cause is.
enum class CauseSide {
    None,    // no failure (completed), or one of the station's (stopped, time bound, images)
    Phone,   // the phone's own
    Socket,  // the socket's: the cable, the hub, the port
};
CauseSide SideOf(EndCause cause);
// "phone", "socket"; "" for None.
const char* SideName(CauseSide side);

class CSocketWatch {
public:
    static constexpr int DEFAULT_SUSPECT_AFTER = 3;

    struct Socket {
        int inARow = 0;           // failures in a row
        int phoneFailures = 0;    // all the phone's own failures seen there
        int socketFailures = 0;   // all the socket's failures seen there
        bool suspect = false;
        EndCause lastCause = EndCause::None;  // of the latest failure
    };

    explicit CSocketWatch(int suspectAfter = DEFAULT_SUSPECT_AFTER);

    // A phone ended at `usbPath` for `cause`. True when this end made the
    // socket suspect (it was not before). A phone with no known socket ("")
    // counts for none.
    bool Note(const std::string& usbPath, EndCause cause);
    // The socket at `usbPath` (all zero when none ended there).
    Socket Of(const std::string& usbPath) const;
    bool Suspect(const std::string& usbPath) const { return Of(usbPath).suspect; }
    int SuspectAfter() const { return m_suspectAfter; }

private:
    int m_suspectAfter;
    std::map<std::string, Socket> m_sockets;
};
