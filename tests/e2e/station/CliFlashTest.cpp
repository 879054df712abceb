// orvane-cli flash against the virtual phone: completion, a failure that posts
// no finish message, a phone that cannot be opened, the time bound, refused
// input and Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "e2e/station/CliFlashRig.h"
#include "image/Package.h"
#include "support/ScopedEnv.h"

namespace {

struct CliFlash : CliFlashRig {};

// The phone's interface is present before the command starts: that counts as
// an arrival; Start is pressed by itself and the run ends completed.
TEST_F(CliFlash, CompletesWithOptions) {
    PhoneSimConfig cfg = Phone();
    cfg.expectBootUpdate = true;
    cfg.expectEfsClear = true;
    cfg.expectNandMask = 0x0005;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    auto args = AllImages();
    for (const char* a : {"--efs-clear", "--boot-update", "--nand-mask", "0x0005"})
        args.push_back(a);
    const CliRun r = Flash(args);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Download completed!!\n"), std::string::npos);
    EXPECT_NE(r.out.find("All Data will be deleted."), std::string::npos);
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();
}

// The command ends as soon as the run has ended, with exit 1 and the run's
// cause and text, whatever phase it ended in.
TEST_F(CliFlash, EndsWithTheCauseAndTextOfTheRunsEnd) {
    struct Case {
        const char* name;
        std::function<void(PhoneSimConfig&)> fault;
        std::string said;
    };
    const Case cases[] = {
        {"jump never acknowledged",
         [](PhoneSimConfig& c) {
             c.faults.nakAt = {{SimStep::Jump, 0, 1000}};
         },
         "flash: failed, jump not acknowledged: [Phase 3] Fail - [COM3, id0]\n"},
        {"block refused",
         [](PhoneSimConfig& c) {
             c.faults.nakAt = {{SimStep::Block, 1, 1}};
         },
         "flash: failed, block refused: [Phase 3]  Fail - [COM3, id0]\n"},
        {"unplugged in phase 2",
         [](PhoneSimConfig& c) {
             c.faults.unplugAt = FaultPoint{SimStep::OsAck, 3, 1};
         },
         "flash: failed, phone removed: [Phase 2] TIME OUT. Can't Access Device..\n"},
        {"silent in phase 2",
         [](PhoneSimConfig& c) {
             c.faults.silentFrom = FaultPoint{SimStep::OsRequest, 2};
         },
         "flash: timed out, request time-out: [Phase 2] TIME OUT. Can't Access Device..\n"},
    };
    // A silent phone is given up on after this, not after a minute.
    ScopedEnv readLimit("ORVANE_READ_LIMIT_MS", "1000");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneSimConfig cfg = Phone();
        c.fault(cfg);
        PhoneSim phone(cfg);
        ASSERT_TRUE(phone.Start()) << phone.Error();
        const CliRun r = Flash(AllImages());
        EXPECT_EQ(r.rc, CLI_FAILED);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Download completed!!"), std::string::npos);
        phone.Stop();
    }
}

// Without a phone the command says once that it waits for one, and gives up
// at its time bound.
TEST_F(CliFlash, TimeBoundWithoutPhone) {
    const CliRun r = Flash({"--bus", rig.busDir, "--pda", rig.Path("p.bin"), "--timeout", "1"});
    EXPECT_EQ(r.rc, CLI_FAILED);
    EXPECT_NE(r.err.find("timed out after 1 s"), std::string::npos) << r.err;
    const std::string waiting =
        "waiting for the phone's download interface (connect it in download mode)\n";
    const auto first = r.out.find(waiting);
    EXPECT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(waiting, first + 1), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

// A bus that cannot be watched is said, and the command still waits.
TEST_F(CliFlash, WarnsWhenNoBusCanBeWatched) {
    ASSERT_TRUE(WriteBytes(rig.Path("not-a-bus"), {}));
    const CliRun r =
        Flash({"--bus", rig.Path("not-a-bus"), "--pda", rig.Path("p.bin"), "--timeout", "1"});
    EXPECT_EQ(r.rc, CLI_FAILED);
    EXPECT_NE(r.err.find("flash: warning: no device bus can be watched"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("timed out after 1 s"), std::string::npos) << r.err;
}

// When the phone found cannot be opened the run cannot go on: the command ends
// at once with exit 1 and the reason, long before its time bound.
TEST_F(CliFlash, EndsAtOnceWhenThePhoneCannotBeOpened) {
    {
        PhoneSimConfig cfg = Phone();
        cfg.faults.helloCode = 3;
        PhoneSim phone(cfg);
        ASSERT_TRUE(phone.Start()) << phone.Error();
        const CliRun r = Flash(AllImages());
        EXPECT_EQ(r.rc, CLI_FAILED);
        EXPECT_NE(
            r.err.find("flash: failed, wrong hello: [-] Wrong Response From Device. DEV=[0]\n"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
        phone.Stop();
    }
    {
        // An interface entry whose tty never opens: the search gives up after its
        // attempts.
        const std::string entry = rig.busDir + "/interfaces/" + GUID_PDA_DOWNLOAD + "/0";
        std::filesystem::create_symlink(rig.Path("no-such-tty"), entry);
        const CliRun r = Flash(AllImages());
        EXPECT_EQ(r.rc, CLI_FAILED);
        EXPECT_NE(r.err.find("flash: failed, device not found: [-] Device Not Found.\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("timed out"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("waiting for the phone"), std::string::npos) << r.out;
    }
}

// A refused image says why.
TEST_F(CliFlash, RefusedInput) {
    WriteBytes(rig.Path("big.bin"), {});
    ASSERT_EQ(truncate(rig.Path("big.bin").c_str(), 20000001), 0);
    WriteBytes(rig.Path("small.bin"), Pattern(2500, 1));
    std::filesystem::create_directory(rig.Path("dir.nb0"));
    WriteBytes(rig.Path("short.img"), Pattern(10, 2));
    struct Case {
        std::vector<std::string> args;
        int rc;
        std::string text;
    } cases[] = {
        {{"--phone", rig.Path("big.bin")},
         CLI_FAILED,
         "phone image " + rig.Path("big.bin") +
             " refused: 20000001 bytes; a PHONE image must be at most 20000000 bytes\n"},
        {{"--phone", rig.Path("small.bin")},
         CLI_FAILED,
         "flash: PHONE image refused: 2500 bytes; a PHONE image must be larger than 3670016 "
         "bytes\n"},
        {{"--phone", rig.Path("e.nb0")}, CLI_FAILED, "refused: the name does not end in .bin\n"},
        {{"--eboot", rig.Path("none.nb0")},
         CLI_FAILED,
         "refused: cannot open: No such file or directory\n"},
        {{"--eboot", rig.Path("dir.nb0")}, CLI_FAILED, "refused: not a regular file\n"},
        {{"--image", rig.Path("short.img")},
         CLI_FAILED,
         "refused: OpenOneFileImage Error -3: " + rig.Path("short.img") +
             ": 10 bytes, shorter than the 812-byte header\n"},
        {{"--image", rig.Path("p.bin")},
         CLI_FAILED,
         "refused: This file is Unsupported format !!\n"},
        {{"--phone", rig.Path("m.bin"), "--image", "x.img"}, CLI_USAGE, "exclude"},
        {{"--upgrader", "x", "--pda", rig.Path("p.bin")}, CLI_USAGE, "package"},
        {{"--pda", rig.Path("p.bin"), "--nand-mask", "0x8000"}, CLI_USAGE, "15-bit"},
        {{}, CLI_USAGE, "no image"},
    };
    for (auto& c : cases) {
        c.args.insert(c.args.begin(), {"--bus", rig.busDir, "--timeout", "5"});
        const CliRun r = Flash(c.args);
        EXPECT_EQ(r.rc, c.rc) << c.text << "\n" << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.out << r.err;
    }
}

// Ctrl-C during the PDA image: the downloader is reset (its link closes, the
// phone sees the host go) and the command ends with 130.
TEST_F(CliFlash, InterruptClosesTheLink) {
    PhoneSimConfig cfg = Phone();
    // Silent after a few OS requests: the interrupt certainly lands in the
    // middle of the PDA image, with the worker blocked in a read.
    cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 3};
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    std::thread ctrlC([&] {
        for (int i = 0; i < 3000 && phone.Report().os.received == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(getpid(), SIGINT);
    });
    const CliRun r = Flash(AllImages());
    ctrlC.join();
    EXPECT_EQ(r.rc, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos);
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_EQ(phone.Report().ending, "host closed") << phone.Report().Summary();
}

// The user upgrader's behaviour with a packaged file: its images and options
// come from the package.
TEST_F(CliFlash, UpgraderPackage) {
    WriteBytes(rig.Path("upgrader"), Pattern(4000, 7));
    PackageSources src = ImageSet::PackageIn(rig.dir, "upgrader");
    src.dwBootUpdate = 1;
    ASSERT_TRUE(WritePackage(src, rig.Path("release")).bOk);
    PhoneSimConfig cfg = Phone();
    cfg.expectBootUpdate = true;
    cfg.expectEfsClear = false;
    PhoneSim phone(cfg);
    ASSERT_TRUE(phone.Start()) << phone.Error();
    const CliRun r =
        Flash({"--bus", rig.busDir, "--upgrader", rig.Path("release"), "--timeout", "120"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("The device is ready to be downloaded."), std::string::npos);
    ASSERT_TRUE(phone.Wait(10000));
    EXPECT_TRUE(phone.Report().Passed()) << phone.Report().Summary();

    const CliRun plain = Flash({"--bus", rig.busDir, "--upgrader", rig.Path("e.nb0")});
    EXPECT_EQ(plain.rc, CLI_FAILED);
    EXPECT_NE(plain.err.find("no usable image package"), std::string::npos);
}

// orvane-cli watch prints the notifications of the bus as they come.
TEST(CliWatch, PrintsArrivalsAndRemovals) {
    StationRig rig;
    std::ostringstream out, err;
    int rc = -1;
    std::atomic<bool> done{false};
    std::thread watch([&] {
        CliIo io{out, err};
        rc = RunCli({"watch", "--bus", rig.busDir, "--count", "2", "--timeout", "20"}, io);
        done = true;
    });
    const std::string entry = rig.busDir + "/ports/COM7";
    // Entries present before watching starts are not reported: keep toggling.
    for (int i = 0; i < 200 && !done; ++i) {
        std::filesystem::create_symlink("/dev/null", entry);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::filesystem::remove(entry);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    watch.join();
    EXPECT_EQ(rc, 0) << err.str();
    EXPECT_TRUE(out.str().find("32768 arrival port COM7\n") != std::string::npos ||
                out.str().find("32772 removal port COM7\n") != std::string::npos)
        << out.str();
}

}  // namespace
