// orvane-cli station as a bench leaves it running for a shift: a reader of its
// lines that goes away or stops reading never touches a phone; a phone whose
// modem port never comes frees its slot; SIGTERM lets the phones being
// written finish, and the summary and the exit status say the same.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/station/StationRig.h"
#include "phonesim/PhoneSim.h"
#include "platform/JsonValue.h"
#include "support/ChildProcess.h"
#include "support/GatedClock.h"
#include "support/ImageSet.h"
#include "support/WaitFor.h"

extern char** environ;

namespace {

constexpr int kRunBoundMs = 150000;

// The station with its standard output a pipe the test reads, or stops
// reading, or closes: as a dashboard would.
class PipedStation {
public:
    PipedStation(const std::vector<std::string>& args, const std::string& errPath) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        // A small pipe: a reader that pauses fills it at once.
        ::fcntl(fds[0], F_SETPIPE_SZ, 4096);
        m_read = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<std::string> argv = {ORVANE_CLI_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        if (posix_spawn(&m_pid, ORVANE_CLI_EXE, &actions, nullptr, raw.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~PipedStation() {
        CloseReader();
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool Started() const { return m_pid > 0 && m_read >= 0; }
    pid_t Pid() const { return m_pid; }

    // Reads until a line holding `text` has come (and returns it), or the end.
    std::string ReadUntil(const std::string& text) {
        for (;;) {
            const auto eol = m_pending.find('\n');
            if (eol != std::string::npos) {
                std::string line = m_pending.substr(0, eol);
                m_pending.erase(0, eol + 1);
                m_read_text += line + "\n";
                if (line.find(text) != std::string::npos) return line;
                continue;
            }
            char buf[4096];
            const ssize_t n = ::read(m_read, buf, sizeof buf);
            if (n <= 0) return {};
            m_pending.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Everything written until the station closes its output.
    std::string ReadAll() {
        ReadUntil("\x01never");
        return m_read_text;
    }
    void CloseReader() {
        if (m_read >= 0) ::close(m_read);
        m_read = -1;
    }
    // Its exit status, -1 when it did not end within `boundMs`.
    int Wait(int boundMs) {
        if (m_status) return *m_status;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
                return *m_status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_read = -1;
    std::string m_pending;
    std::string m_read_text;
    std::optional<int> m_status;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Bench {
    StationRig rig;
    ImageSet images{20000, 600000, 0x00380000 + 4096};
    FakeClock phoneClock;
    std::vector<std::unique_ptr<PhoneSim>> phones;

    Bench() { EXPECT_TRUE(images.WriteTo(rig.dir)); }
    // Phone i on socket 1-1.<i+1>, its modem port COM<3+i>; `clock` holds its
    // waits (the one before its port) when given.
    PhoneSim& Plug(unsigned i, IClock* clock = nullptr) {
        PhoneSimConfig cfg = images.Phone(rig.busDir);
        cfg.interfaceIndex = i;
        cfg.comPort = static_cast<int>(3 + i);
        cfg.usbPath = "1-1." + std::to_string(i + 1);
        cfg.clock = clock ? clock : &phoneClock;
        phones.push_back(std::make_unique<PhoneSim>(cfg));
        EXPECT_TRUE(phones.back()->Start()) << phones.back()->Error();
        return *phones.back();
    }
    std::vector<std::string> Args(std::vector<std::string> more) const {
        std::vector<std::string> args = {"station",          "--bus",  rig.busDir,
                                         "--eboot",          rig.Path("e.nb0"),
                                         "--pda",            rig.Path("p.bin"),
                                         "--phone",          rig.Path("m.bin")};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    void ExpectEveryPhoneWritten() {
        for (auto& phone : phones) {
            ASSERT_TRUE(phone->Wait(TEST_WAIT_MS));
            EXPECT_TRUE(phone->Report().Passed()) << phone->Report().Summary();
        }
    }
};

// The reader goes away at the first modem-phase line: no phone notices. Each is
// written whole, the station says once on stderr that its output failed, and
// its exit status is that of the phones.
TEST(CliStationShift, ReaderThatGoesAwayTouchesNoPhone) {
    Bench bench;
    for (unsigned i = 0; i < 3; ++i) bench.Plug(i);
    PipedStation cli(bench.Args({"--json", "--count", "3", "--timeout", "140"}),
                     bench.rig.Path("err.txt"));
    ASSERT_TRUE(cli.Started());
    EXPECT_NE(cli.ReadUntil("\"phase\":3"), "");
    cli.CloseReader();
    EXPECT_EQ(cli.Wait(kRunBoundMs), 0) << ReadFile(bench.rig.Path("err.txt"));
    bench.ExpectEveryPhoneWritten();
    const std::string err = ReadFile(bench.rig.Path("err.txt"));
    const auto said = err.find("standard output failed");
    EXPECT_NE(said, std::string::npos) << err;
    EXPECT_EQ(err.find("standard output failed", said + 1), std::string::npos) << "said once";
}

// A reader that stops reading for 20 s holds up nothing: the phones are all
// written while it sleeps. Afterwards it gets every line that may not be
// dropped, in order, with the summary last.
TEST(CliStationShift, PausedReaderHoldsUpNoPhone) {
    Bench bench;
    for (unsigned i = 0; i < 4; ++i) bench.Plug(i);
    PipedStation cli(bench.Args({"--json", "--count", "4", "--timeout", "140"}),
                     bench.rig.Path("err.txt"));
    ASSERT_TRUE(cli.Started());
    EXPECT_NE(cli.ReadUntil("\"kind\":\"arrival\""), "");
    // Not a word read: the phones go on all the same.
    const auto written = [&] {
        for (auto& phone : bench.phones) {
            if (!phone->Report().Passed()) return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(written, 20000)) << "the phones waited for the reader";
    const std::string out = cli.ReadAll();
    EXPECT_EQ(cli.Wait(kRunBoundMs), 0) << ReadFile(bench.rig.Path("err.txt"));
    JsonLines lines = ParseJsonLines(out);
    EXPECT_TRUE(lines.notObjects.empty());
    ASSERT_FALSE(lines.objects.empty());
    std::map<std::string, int> kinds;
    for (const JsonValue& l : lines.objects) ++kinds[l["kind"].string];
    EXPECT_EQ(kinds["end"], 4);
    EXPECT_EQ(kinds["arrival"], 8) << "each phone's interface and port";
    EXPECT_EQ(kinds["phase"], 12);
    EXPECT_EQ(lines.objects.back()["kind"].string, "summary");
    EXPECT_EQ(lines.objects.back()["exit"].number, 0);
}

// A reader that never reads again: the station ends once its output bound has
// passed (10 s of real time, which is why this test takes that long) and says
// on stderr how many lines were lost and what the results file holds instead.
TEST(CliStationShift, ReaderThatNeverReadsAgainIsToldWhatItLost) {
    Bench bench;
    for (unsigned i = 0; i < 2; ++i) bench.Plug(i);
    const std::string results = bench.rig.Path("results.jsonl");
    PipedStation cli(
        bench.Args({"--json", "--count", "2", "--timeout", "140", "--results", results}),
        bench.rig.Path("err.txt"));
    ASSERT_TRUE(cli.Started());
    EXPECT_NE(cli.ReadUntil("\"kind\":\"arrival\""), "");
    EXPECT_EQ(cli.Wait(kRunBoundMs), 0) << ReadFile(bench.rig.Path("err.txt"));
    bench.ExpectEveryPhoneWritten();
    const std::string err = ReadFile(bench.rig.Path("err.txt"));
    EXPECT_NE(err.find("lines were not delivered, the summary among them; the results file " +
                       results + " holds the line of 2 of the 2 phones that ended"),
              std::string::npos)
        << err;
    int ends = 0;
    for (const JsonValue& record : ParseJsonLines(ReadFile(results)).objects) {
        ends += record["record"].string == "end";
    }
    EXPECT_EQ(ends, 2) << "each phone's end beside its begin";
}

// A results file that takes no more (a size limit stands in for a full disk:
// the line goes in part, then the write fails): nothing of the phones' lines
// stays in it, each phone is named on stderr and in the summary, and the exit
// status says the ledger is incomplete although the phones completed.
TEST(CliStationShift, ResultsLinesThatDoNotFitAreNamedAndTheExitStatusSaysSo) {
    Bench bench;
    for (unsigned i = 0; i < 2; ++i) bench.Plug(i);
    const std::string results = bench.rig.Path("results.jsonl");
    const std::string earlier = "{\"an\":\"" + std::string(3500, 'x') + "\"}\n";
    std::ofstream(results, std::ios::binary) << earlier;
    // Ignored here, so ignored in the station too: a write past the limit
    // fails with EFBIG rather than ending the process.
    const sighandler_t oldSignal = ::signal(SIGXFSZ, SIG_IGN);
    PipedStation cli(
        bench.Args({"--json", "--count", "2", "--timeout", "140", "--results", results}),
        bench.rig.Path("err.txt"));
    ::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(cli.Started());
    const rlimit limit{4096, 4096};
    ASSERT_EQ(::prlimit(cli.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    const std::string out = cli.ReadAll();
    EXPECT_EQ(cli.Wait(kRunBoundMs), 3) << ReadFile(bench.rig.Path("err.txt"));
    bench.ExpectEveryPhoneWritten();
    EXPECT_EQ(ReadFile(results), earlier) << "no part of a line stays";
    const std::string err = ReadFile(bench.rig.Path("err.txt"));
    for (const char* phone : {"phone 1 (1-1.", "phone 2 (1-1."}) {
        EXPECT_NE(err.find(std::string(phone)), std::string::npos) << err;
    }
    EXPECT_NE(err.find("has no line in the results file"), std::string::npos) << err;
    JsonLines lines = ParseJsonLines(out);
    ASSERT_FALSE(lines.objects.empty());
    const JsonValue& summary = lines.objects.back();
    EXPECT_EQ(summary["kind"].string, "summary");
    EXPECT_EQ(summary["exit"].number, 3);
    ASSERT_EQ(summary["unrecorded"].array.size(), 2u);
    EXPECT_NE(summary["text"].string.find("the results file " + results + " lacks phones"),
              std::string::npos)
        << summary["text"].string;
}

// A phone handed over to its modem whose port never comes ends port_never_came
// at the bound, and its slot takes the next phone.
TEST(CliStationShift, PortThatNeverComesFreesTheSlot) {
    GatedClock gate;  // its port waits at the gate until the test ends (it outlives the phone)
    Bench bench;
    bench.Plug(0, &gate);
    ChildOptions options;
    options.unsetEnv = {"ORVANE_BUS"};
    ChildProcess cli(ORVANE_CLI_EXE,
                     bench.Args({"--json", "--phones", "1", "--count", "2", "--port-wait", "2",
                                 "--timeout", "140"}),
                     options);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(WaitFor([&] { return bench.phones[0]->Report().helloAnswered; }, kRunBoundMs));
    bench.Plug(1);
    EXPECT_EQ(cli.Wait(kRunBoundMs), 1) << cli.Err();
    JsonLines lines = ParseJsonLines(cli.Out());
    std::map<double, const JsonValue*> endOf;  // phone -> its end
    double handOverMs = -1;
    for (const JsonValue& l : lines.objects) {
        if (l["kind"].string == "end") endOf[l["phone"].number] = &l;
        if (l["kind"].string == "removal" && l["phone"].number == 1) handOverMs = l["ms"].number;
    }
    ASSERT_EQ(endOf.size(), 2u);
    EXPECT_EQ((*endOf[1])["cause"].string, "port_never_came");
    EXPECT_EQ((*endOf[1])["outcome"].string, "timed_out");
    ASSERT_GE(handOverMs, 0);
    EXPECT_GE((*endOf[1])["ms"].number - handOverMs, 1500) << "not before its bound";
    EXPECT_EQ((*endOf[2])["outcome"].string, "completed");
    EXPECT_EQ((*endOf[2])["slot"].number, 0) << "the slot was freed";
    ASSERT_TRUE(bench.phones[1]->Wait(TEST_WAIT_MS));
    EXPECT_TRUE(bench.phones[1]->Report().Passed()) << bench.phones[1]->Report().Summary();
    gate.Open();
}

// SIGTERM (the end of a shift) takes no new phone and lets those being written
// finish: their end lines say completed, the summary says interrupted with
// every phone completed, and the exit status is the one it gives.
TEST(CliStationShift, SigtermLetsThePhonesInFlightFinish) {
    Bench bench;
    for (unsigned i = 0; i < 2; ++i) bench.Plug(i);
    ChildOptions options;
    options.unsetEnv = {"ORVANE_BUS"};
    ChildProcess cli(ORVANE_CLI_EXE, bench.Args({"--json", "--timeout", "140"}), options);
    ASSERT_TRUE(cli.Started());
    ASSERT_TRUE(WaitFor(
        [&] {
            return bench.phones[0]->Report().helloAnswered &&
                   bench.phones[1]->Report().helloAnswered;
        },
        kRunBoundMs));
    ::kill(cli.Pid(), SIGTERM);
    EXPECT_EQ(cli.Wait(kRunBoundMs), 130) << cli.Err();
    bench.ExpectEveryPhoneWritten();
    JsonLines lines = ParseJsonLines(cli.Out());
    ASSERT_FALSE(lines.objects.empty());
    int completed = 0;
    for (const JsonValue& l : lines.objects) {
        if (l["kind"].string == "end") {
            EXPECT_EQ(l["outcome"].string, "completed");
            ++completed;
        }
    }
    EXPECT_EQ(completed, 2);
    const JsonValue& summary = lines.objects.back();
    ASSERT_EQ(summary["kind"].string, "summary");
    EXPECT_EQ(summary["outcome"].string, "interrupted");
    EXPECT_EQ(summary["exit"].number, 130);
    ASSERT_EQ(summary["phones"].array.size(), 2u);
    for (const JsonValue& p : summary["phones"].array) EXPECT_EQ(p["outcome"].string, "completed");
}

// --timeout with nothing in flight: the summary and the exit status agree.
TEST(CliStationShift, TimeBoundWithNoPhoneSaysTimedOutAndFails) {
    StationRig rig;
    ImageSet images{20000, 600000, 0x00380000 + 4096};
    ASSERT_TRUE(images.WriteTo(rig.dir));
    ChildOptions options;
    options.unsetEnv = {"ORVANE_BUS"};
    ChildProcess cli(ORVANE_CLI_EXE,
                     {"station", "--json", "--bus", rig.busDir, "--pda", rig.Path("p.bin"),
                      "--timeout", "1"},
                     options);
    EXPECT_EQ(cli.Wait(kRunBoundMs), 1) << cli.Err();
    JsonLines lines = ParseJsonLines(cli.Out());
    ASSERT_EQ(lines.objects.size(), 1u);
    EXPECT_EQ(lines.objects[0]["outcome"].string, "timed_out");
    EXPECT_EQ(lines.objects[0]["cause"].string, "time_bound");
    EXPECT_EQ(lines.objects[0]["exit"].number, 1);
}

}  // namespace
