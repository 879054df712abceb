#pragma once
// The run guard of the programs: while any phone is written the machine holds
// logind inhibitor locks against sleep and idle and against the lid switch
// (one of each for the program, taken when the first run begins and given back
// when the last ends), and
// ModemManager is kept off each phone (CModemManagerGuard). It talks to the
// system bus, every call bounded; without a bus or the services the runs go
// on unguarded, and only the developer trace says so. While runs are open it
// follows ModemManager on the bus (NameOwnerChanged, InterfacesAdded): a
// ModemManager that restarts mid-run keeps none of the old one's inhibitions,
// and its new modem of the phone is inhibited as soon as it is exported.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ModemManagerGuard.h"
#include "platform/RunGuard.h"
#include "platform/SleepInhibitor.h"
#include "platform/SystemBus.h"

struct sd_bus_slot;

class CDesktopRunGuard final : public IRunGuard {
public:
    // What udev says of the phone at a USB path (LookUpPhoneUsbDevice on the
    // udev bus; phones of the virtual bus have no USB device).
    using DeviceLookup = std::function<PhoneUsbDevice(const std::string& usbPath)>;

    explicit CDesktopRunGuard(DeviceLookup lookup);
    // Gives back what the runs still open hold.
    ~CDesktopRunGuard() override;

    std::string RunBegins(int slot, const std::string& usbPath) override;
    std::string ModemPhaseBegins(int slot) override;
    void RunEnds(int slot) override;
    // The system bus connection while ModemManager's signals are followed.
    int NewsFd() override;
    // ModemManager's owner changed (a restart) or it exported a modem: the
    // open runs' phones are inhibited on the ModemManager that runs now.
    void TakeNews() override;

private:
    struct Run {
        std::string usbPath;
        CModemManagerGuard modemManager;
    };
    PhoneUsbDevice LookUp(const std::string& usbPath) const;
    // Follows ModemManager's owner and its new modems on the connection open
    // now (again after a reconnection).
    void Follow();
    void Unfollow();

    DeviceLookup m_lookup;
    CSystemBus m_bus;
    CSleepInhibitor m_sleep{SLEEP_LOCK};
    CSleepInhibitor m_lid{LID_LOCK};
    std::map<int, Run> m_runs;  // by slot, while its run is open
    sd_bus_slot* m_ownerMatch = nullptr;
    sd_bus_slot* m_modemsMatch = nullptr;
    unsigned m_followed = 0;  // the bus connection the matches are on (its Generation)
    bool m_bNews = false;     // a signal came that TakeNews has not acted on
};

// The guard for a program's device bus: with ModemManager kept off the
// phones only on the udev bus (`udevBus`).
std::unique_ptr<IRunGuard> MakeDesktopRunGuard(bool udevBus);
