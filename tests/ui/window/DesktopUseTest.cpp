// The windows as a desktop user meets them: nothing ends a run by accident (a
// second copy, Esc or the close button during a run), each started run's log
// is kept, and a first start without the set-up for real phones says so.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "devices/DevicesIni.h"
#include "phonesim/PhoneSim.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "setup/StartupNotices.h"
#include "support/BusDirs.h"
#include "support/ImageSet.h"
#include "support/ScopedEnv.h"
#include "support/WaitFor.h"
#include "ui/LogBox.h"
#include "ui/Orvane.h"
#include "ui/TextProgressCtrl.h"
#include "ui/window/WindowRig.h"

namespace {
constexpr char kCompleted[] = "Download completed!!";
// Large enough an OS image that phase 2 is still running when the test acts.
constexpr std::size_t kOsSize = 4 * 1024 * 1024;
constexpr int kRunBoundMs = 120000;
// How long a stop question may stay open in a test whose run ends under it
// (the run takes some 15 s).
constexpr int kQuestionBoundMs = 60000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Chooses the images e.nb0, p.bin and m.bin of the rig's folder and ticks their boxes.
void ChooseAll(WindowRig& rig) {
    rig.dlg->answers = {rig.Path("e.nb0"), rig.Path("p.bin"), rig.Path("m.bin")};
    rig.Click(IDC_EBOOT_BUTTON);
    rig.Click(IDC_PDA_BUTTON);
    rig.Click(IDC_PHONE_BUTTON);
    for (int id : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE})
        if (!rig.dlg->IsChecked(id)) rig.Click(id);
}

// Presses Start once the phone is ready and waits until phase 2 runs.
void StartAndReachPhase2(WindowRig& rig, const PhoneSim& sim) {
    ASSERT_TRUE(rig.RunUntil([&] { return rig.dlg->Control(IDC_START_DOWNLOAD)->isEnabled(); }))
        << rig.dlg->LogBox()->Text().toStdString();
    rig.Click(IDC_START_DOWNLOAD);
    ASSERT_TRUE(rig.RunUntil([&] {
        return rig.dlg->Progress()->GetWindowText().contains(QStringLiteral("[Phase 2]"));
    })) << sim.Report().Summary();
}

// A downloader window on `clock` and its phone. Start() starts the window
// with the images chosen and its run-log folder set, and writes the phone up
// to phase 2 (the caller checks HasFatalFailure()).
struct RunInPhase2 {
    explicit RunInPhase2(IClock& clock)
        : rig(Variant::Downloader, clock),
          images(6000, kOsSize, 0x00380000 + 4096),
          sim(images.Phone(rig.busDir)) {}

    void Start() {
        ASSERT_TRUE(images.WriteTo(rig.dir));
        rig.window->SetRunLogFolder(rig.Path("runs"));
        rig.window->Start();
        rig.dlg->show();
        ChooseAll(rig);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        StartAndReachPhase2(rig, sim);
    }

    WindowRig rig;
    const ImageSet images;
    PhoneSim sim;
};

void ExpectCompletedAndVerified(WindowRig& rig, PhoneSim& sim) {
    ASSERT_TRUE(rig.RunUntil([&] { return rig.dlg->HasBox(kCompleted); }, kRunBoundMs))
        << rig.dlg->LogBox()->Text().toStdString();
    ASSERT_TRUE(rig.RunUntil([&] { return sim.Wait(0); }, 10000));
    const PhoneSimReport r = sim.Report();
    EXPECT_TRUE(r.Passed()) << r.Summary();
    EXPECT_EQ(r.ending, "modem done");
}

// A program started as a child process, with the environment of a desktop session.
struct Child {
    pid_t pid = -1;
    int status = 0;
    bool reaped = false;

    Child(const char* exe, const std::vector<std::string>& args, const std::string& cwd,
          const std::vector<std::pair<std::string, std::string>>& env) {
        pid = fork();
        if (pid == 0) {
            for (const auto& [name, value] : env) {
                if (value.empty())
                    unsetenv(name.c_str());
                else
                    setenv(name.c_str(), value.c_str(), 1);
            }
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            unsetenv("ORVANE_BUS");
            if (chdir(cwd.c_str()) != 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(exe)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(exe, argv.data());
            _exit(127);
        }
    }
    ~Child() {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    bool Ended() {
        if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
        return reaped;
    }
};
}  // namespace

// Esc and the close button during a run ask first; answered No, the run goes
// on to the end. Idle again, Esc closes at once. The run's log is kept.
TEST(DesktopUse, EscDuringARunAskedAndAnsweredNoLetsThePhoneBeWritten) {
    RunInPhase2 run(SteadyClock::Instance());
    run.Start();
    if (HasFatalFailure()) return;
    WindowRig& rig = run.rig;
    PhoneSim& sim = run.sim;

    QTest::keyClick(rig.dlg, Qt::Key_Escape);
    EXPECT_EQ(rig.dlg->stopQuestions, 1);
    rig.dlg->close();  // the window manager's close
    EXPECT_EQ(rig.dlg->stopQuestions, 2);
    const QPoint close = rig.dlg->CloseRect().center();
    QTest::mousePress(rig.dlg, Qt::LeftButton, {}, close);
    QTest::mouseRelease(rig.dlg, Qt::LeftButton, {}, close);
    EXPECT_EQ(rig.dlg->stopQuestions, 3);
    EXPECT_TRUE(rig.dlg->isVisible());
    EXPECT_EQ(rig.window->Station().DestroyedDownloaders(), 0);

    ExpectCompletedAndVerified(rig, sim);
    const std::string kept = rig.window->LastRunLog();
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(std::filesystem::path(kept).parent_path(), rig.Path("runs"));
    const std::string text = ReadAll(kept);
    EXPECT_NE(text.find("[Phase 1]"), std::string::npos) << text;
    EXPECT_NE(text.find("[Phase 3]"), std::string::npos) << text;

    ASSERT_TRUE(rig.RunUntil([&] { return !rig.window->Station().DownloadInProgress(); }));
    QTest::keyClick(rig.dlg, Qt::Key_Escape);
    EXPECT_EQ(rig.dlg->stopQuestions, 3) << "idle: no question";
    EXPECT_FALSE(rig.dlg->isVisible());
}

// A run that ends while "Stop and close?" is open takes the question away, as
// answered No: the window stays and shows the run's completion (a question
// left open would stand, stale, over it).
TEST(DesktopUse, ARunEndingUnderTheStopQuestionTakesItAway) {
    RunInPhase2 run(SteadyClock::Instance());
    run.Start();
    if (HasFatalFailure()) return;
    WindowRig& rig = run.rig;
    PhoneSim& sim = run.sim;

    // Should the question outlive the run, it is answered No here so that the
    // test ends and says so.
    bool leftOpen = false;
    QTimer::singleShot(kQuestionBoundMs, rig.dlg, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            leftOpen = true;
            box->done(QMessageBox::No);
        }
    });
    rig.dlg->askForReal = true;
    QTest::keyClick(rig.dlg, Qt::Key_Escape);  // returns once the question has gone
    EXPECT_FALSE(leftOpen) << "the question stayed open after the run had ended";
    EXPECT_EQ(rig.dlg->stopQuestions, 1);
    EXPECT_TRUE(rig.dlg->isVisible());
    ExpectCompletedAndVerified(rig, sim);
}

// Answered Yes, the question stops the run at once: the phone sees the host go
// before the close pause has passed, the window is gone from the screen, and
// the stopped run's log is kept.
// A fake clock that, when the window's close pause begins, looks whether the
// phone's run has already ended.
class PauseProbeClock final : public IClock {
public:
    void Sleep(std::uint32_t ms) override {
        if (ms == 2000 && onPause) onPause();
        m_fake.Sleep(ms);
    }
    std::uint64_t NowMs() override { return m_fake.NowMs(); }
    LinkWait WaitReadable(IByteLink& link, std::uint32_t boundMs) override {
        return m_fake.WaitReadable(link, boundMs);
    }
    std::function<void()> onPause;

private:
    FakeClock m_fake;
};

TEST(DesktopUse, YesStopsTheRunAtOnceAndKeepsItsLog) {
    PauseProbeClock clock;
    RunInPhase2 run(clock);
    run.Start();
    if (HasFatalFailure()) return;
    WindowRig& rig = run.rig;
    PhoneSim& sim = run.sim;

    bool endedBeforePause = false;
    clock.onPause = [&] { endedBeforePause = sim.Wait(1000); };
    rig.dlg->stopAnswers = {true};
    QTest::keyClick(rig.dlg, Qt::Key_Escape);
    EXPECT_TRUE(endedBeforePause) << "the phone was still written when the close pause began";
    EXPECT_EQ(rig.dlg->stopQuestions, 1);
    EXPECT_FALSE(rig.dlg->isVisible());
    ASSERT_TRUE(sim.Wait(2000));
    const PhoneSimReport r = sim.Report();
    EXPECT_FALSE(r.os.complete) << r.Summary();
    EXPECT_EQ(r.ending, "host closed") << r.Summary();
    const std::string kept = rig.window->LastRunLog();
    ASSERT_FALSE(kept.empty());
    const std::string text = ReadAll(kept);
    EXPECT_NE(text.find("[Phase 2]"), std::string::npos) << text;
    EXPECT_NE(text.find("stopped: the window was closed"), std::string::npos) << text;
}

#if defined(ORVANE_EXE)
// A second engineering downloader started while the first writes a phone asks
// the first to come to the front and ends; the phone is written to the end.
// Idle again, the first copy is no longer marked as writing.
TEST(DesktopUse, SecondCopyLeavesTheRunToFinishAndExits) {
    TempDir runtime("orvane-runtime");
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.Path().c_str());
    WindowRig rig(Variant::Downloader, SteadyClock::Instance());
    InstanceLock lock;
    ASSERT_TRUE(lock.Hold(OwnTitle(Variant::Downloader)));
    const ImageSet images(6000, kOsSize, 0x00380000 + 4096);
    ASSERT_TRUE(images.WriteTo(rig.dir));
    rig.window->SetInstanceLock(&lock);
    rig.window->SetRunLogFolder("");
    rig.window->Start();
    rig.dlg->show();
    ChooseAll(rig);
    EXPECT_FALSE(lock.Writing());
    PhoneSim sim(images.Phone(rig.busDir));
    ASSERT_TRUE(sim.Start()) << sim.Error();
    StartAndReachPhase2(rig, sim);
    EXPECT_TRUE(lock.Writing());

    const std::string otherBus = rig.Path("other-bus");
    CreateBusDirs(otherBus);
    Child second(ORVANE_EXE, {"--bus", otherBus}, rig.dir,
                 {{"XDG_RUNTIME_DIR", runtime.Path()}});
    ASSERT_TRUE(rig.RunUntil([&] { return second.Ended(); }, 20000));
    EXPECT_TRUE(WIFEXITED(second.status) && WEXITSTATUS(second.status) == 1) << second.status;
    EXPECT_TRUE(rig.RunUntil([&] { return rig.window->RaiseRequests() > 0; }, 5000));

    ExpectCompletedAndVerified(rig, sim);
    EXPECT_TRUE(rig.RunUntil([&] { return !lock.Writing(); }, 10000));
}

// Started the way the menu starts it (the working folder is $HOME), the
// program writes its files into its state folder, nothing into $HOME.
TEST(DesktopUse, MenuStartWritesNothingIntoHome) {
    TempDir temp("orvane-home");
    const std::string home = temp.Path() + "/home";
    const std::string bus = temp.Path() + "/bus";
    std::filesystem::create_directories(home);
    CreateBusDirs(bus);
    Child program(ORVANE_EXE, {"--from-menu", "--bus", bus}, home,
                  {{"HOME", home},
                   {"XDG_RUNTIME_DIR", temp.Path()},
                   {"XDG_STATE_HOME", ""},
                   {"XDG_CONFIG_HOME", ""}});
    const std::string state = home + "/.local/state/orvane";
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::is_directory(state) || program.Ended(); },
                        20000, 20));
    ASSERT_FALSE(program.Ended());

    // A device arrival makes the engineering downloader write its device log.
    PhoneSimConfig cfg;
    cfg.busDir = bus;
    PhoneSim sim(cfg);
    ASSERT_TRUE(sim.Start()) << sim.Error();
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(state + "/DownLoad_logfile.txt"); },
                        20000, 20));
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
        EXPECT_TRUE(entry.is_directory()) << entry.path();
        EXPECT_EQ(entry.path().filename().string().front(), '.') << entry.path();
    }
    EXPECT_FALSE(std::filesystem::exists(home + "/DownLoad_logfile.txt"));
}
#endif

// With no devices.ini and no udev daemon, the log box says so at start-up in
// the command line's words and names the doctor.
TEST(DesktopUse, LogBoxSaysWhatKeepsPhonesUnseenAtStartUp) {
    TempDir root("orvane-host");
    const HostEnv env(root.Path(), {{"HOME", root.Path() + "/home/ann"}}, HostUser{1000, "ann", {1000}});
    WindowRig rig(Variant::Downloader, SteadyClock::Instance());
    rig.window->SetStartNotices(StartupNotices(env, ""));
    rig.window->Start();
    rig.dlg->show();
    rig.RunUntil([] { return false; }, 200);
    const std::string log = rig.dlg->LogBox()->Text().toStdString();
    EXPECT_NE(log.find("orvane: " + DevicesIniProblem(LoadDevicesIni(env))), std::string::npos)
        << log;
    EXPECT_NE(log.find("no udev daemon"), std::string::npos) << log;
    EXPECT_NE(log.find("orvane-cli doctor"), std::string::npos) << log;
}
