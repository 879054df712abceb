#pragma once
// A temporary bus per test and the scripted host's road through a whole run.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ScriptedHost.h"
#include "phonesim/PhoneSim.h"
#include "support/Pattern.h"
#include "support/TempDir.h"

inline constexpr std::uint32_t kCodeStart = 0x00380000;

struct HostPlan {
    std::optional<Bytes> eboot;  // none: not written
    std::optional<Bytes> os;
    std::optional<Bytes> phone;
    // What follows the PHONE image in the host's file (a user upgrader's
    // package trailer): the last block carries it past the image's end.
    Bytes phoneTail;
    bool bootUpdate = false;
    bool efsClear = false;
    int comPort = 3;
    unsigned wakeJumps = 2;
    int waitMs = kHostWaitMs;  // bound of each read
};

class PhoneSimTest : public ::testing::Test {
protected:
    void SetUp() override;

    PhoneSimConfig Config() const;
    std::string InterfacePath(unsigned index = 0) const;
    std::string PortPath(int com) const;

    // Plays the host through a whole run as far as the phone lets it; returns
    // where it stopped ("done" when every step was answered).
    std::string RunHost(const HostPlan& plan);
    // The modem part on an already present port.
    std::string RunModemHost(const HostPlan& plan);
    // Starts a phone with `cfg`, plays the host's whole run (which must get to its
    // end) and returns the phone's report once its run has ended.
    PhoneSimReport RunToEnd(const PhoneSimConfig& cfg, const HostPlan& plan);

    TempDir m_dir{"phonesim"};
    std::string m_bus = m_dir.Path();
};
