#pragma once
// The virtual phone: a boot loader on a download interface and, after the
// hand-over, the modem download agent on a COM port, both on the virtual bus
// (pseudo-terminals linked from the bus directory) or plugged in through the
// configured ISimPlug (for example as USB devices of a device testbed). It
// answers the host, checks everything it receives and reports what it saw.
//
// Usage in an end-to-end test:
//
//   PhoneSimConfig cfg;
//   cfg.busDir = busDir;                             // the host's ORVANE_BUS / --bus
//   cfg.ebootImage = ImageRef::FromBytes(eboot);     // expected images (optional)
//   cfg.osImage = ImageRef::FromBytes(os);
//   cfg.phoneImage = ImageRef::FromBytes(phone);
//   cfg.expectBootUpdate = true;                     // optional expectations
//   cfg.faults.nakAt = {{SimStep::Block, 3}};         // optional faults
//   PhoneSim phone(cfg);
//   ASSERT_TRUE(phone.Start());                      // interfaces/{GUID}/0 appears
//   ... let the host flash ...
//   ASSERT_TRUE(phone.Wait(30000));                  // every run ended
//   PhoneSimReport r = phone.Report();
//   EXPECT_TRUE(r.Passed()) << r.Summary();
//   EXPECT_EQ(r.ending, "modem done");
//
// A run ends when the host closes its link after the last step (PDA_CMD_COMPLETE,
// or the modem port after the modem phase), when the host closes the link early
// ("host closed"), when the phone is unplugged, or on Stop(). The destructor stops.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "phonesim/PhoneSimConfig.h"
#include "phonesim/PhoneSimReport.h"

class PhoneSim {
public:
    explicit PhoneSim(PhoneSimConfig config);
    ~PhoneSim();
    PhoneSim(const PhoneSim&) = delete;
    PhoneSim& operator=(const PhoneSim&) = delete;

    // Creates the bus layout and starts the phone on its own thread. False (with
    // Error() saying why) when the bus cannot be set up or it is already started.
    bool Start();
    // Waits at most timeoutMs for every run to end; true when they have.
    bool Wait(unsigned timeoutMs);
    // Unplugs the phone (its entries disappear, its ttys close) and ends the thread,
    // within about timeoutMs; true when the thread has ended.
    bool Stop(unsigned timeoutMs = 5000);
    // Unplugs the phone now (as the unplug fault does) without ending the session.
    void Unplug();

    // The current run's report so far, or the last run's once all have ended.
    PhoneSimReport Report() const;
    // One report per run started so far.
    std::vector<PhoneSimReport> Reports() const;
    std::string Error() const;

    // Paths of the phone's present entries ("" when absent), e.g. for waiting on
    // them; through a plug, the slave nodes of the present faces' pseudo-terminals.
    std::string InterfaceEntry() const;
    std::string PortEntry() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
