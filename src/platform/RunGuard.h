#pragma once
// What keeps the desktop's services off a phone while it is written (the
// machine's sleep, a modem manager's probes). The station tells it when each
// slot's run begins and ends; the calls come from one thread of their own, in
// order, so an implementation may block up to its own bounds and needs no lock.
#include <string>

class IRunGuard {
public:
    virtual ~IRunGuard() = default;
    // The run of the phone in `slot` began; the phone sits at USB path
    // `usbPath` ("" when not known). Called once more for an open run that
    // began without a path when its phone's path becomes known (a start
    // pressed before the phone came). Returns what the run's log should say
    // ("" for nothing). Never fails: what cannot be guarded is left unguarded.
    virtual std::string RunBegins(int slot, const std::string& usbPath) = 0;
    // The run of the phone in `slot` reached its modem phase: the phone now
    // shows its modem port, which a service may have taken up since the run
    // began. Returns what the run's log should say ("" for nothing).
    virtual std::string ModemPhaseBegins(int slot) = 0;
    // The run of the phone in `slot` ended (also after a failure); what its
    // beginning took is given back.
    virtual void RunEnds(int slot) = 0;
    // A descriptor that turns readable when a service the guard follows has
    // news (it restarted, it made a modem of a phone), -1 when none now.
    virtual int NewsFd() = 0;
    // Takes in what came (also when NewsFd did not turn readable: news may
    // have arrived during the other calls) and guards the open runs again.
    virtual void TakeNews() = 0;
};
