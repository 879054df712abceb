#pragma once
// orvane-cli flash run in this process against the virtual phone on a station
// rig's bus: the command's status and output, and the images of a run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/Cli.h"
#include "e2e/station/StationRig.h"
#include "phonesim/PhoneSim.h"
#include "support/ImageSet.h"

struct CliRun {
    int rc = -1;
    std::string out, err;
};

// `orvane-cli COMMAND ARGS`.
inline CliRun RunCommand(const std::string& command, std::vector<std::string> args) {
    args.insert(args.begin(), command);
    std::ostringstream out, err;
    CliIo io{out, err};
    CliRun r;
    r.rc = RunCli(args, io);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// `orvane-cli flash ARGS`.
inline CliRun Flash(std::vector<std::string> args) { return RunCommand("flash", std::move(args)); }

struct CliFlashRig : testing::Test {
    void SetUp() override { ASSERT_TRUE(images.WriteTo(rig.dir)); }
    // A phone that expects the three images.
    PhoneSimConfig Phone() { return images.Phone(rig.busDir); }
    // The command line that writes the three images.
    std::vector<std::string> AllImages() {
        return {"--bus",           rig.busDir, "--eboot",         rig.Path("e.nb0"), "--pda",
                rig.Path("p.bin"), "--phone",  rig.Path("m.bin"), "--timeout",       "120"};
    }
    StationRig rig;
    ImageSet images{20000, 300000, 0x00380000 + 4096};
};
