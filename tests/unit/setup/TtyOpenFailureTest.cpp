#include "setup/TtyOpenFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/ProcScan.h"
#include "platform/Tty.h"
#include "support/FakeHost.h"
#include "support/Files.h"
#include "support/PtyPeer.h"
#include "support/TempDir.h"

namespace {

constexpr char kNode[] = "/dev/ttyACM0";

// A machine whose /dev/ttyACM0 has the given mode and belongs to a group that
// /etc/group calls "dialout"; the user "ann" is not in it.
class OpenFailure : public testing::Test {
protected:
    // The node is an ordinary file in the fake tree, so its group and mode can be set with plain
    // chown and chmod.
    void SetUp() override {
        const std::string node = m_host.Write(kNode, "");
        // Root may give the node any group; another user gives it its own.
        m_gid = ::geteuid() == 0 ? 20 : ::getegid();
        // An owner of -1 leaves the owner as it is. Without root, chown accepts only a group the
        // caller belongs to, which is why the gid differs between the two cases.
        ASSERT_EQ(::chown(node.c_str(), static_cast<uid_t>(-1), m_gid), 0);
        // The group file repeats the gid the node was just given, so the lookup ends at "dialout"
        // whichever number was picked.
        m_host.Write("/etc/group",
                     "root:x:0:\ndialout:x:" + std::to_string(m_gid) + ":\nann:x:1000:\n");
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the failure is still
    // recorded.
    void Mode(mode_t mode) { ASSERT_EQ(::chmod(m_host.Path(kNode).c_str(), mode), 0); }

    FakeHost m_host;
    gid_t m_gid = 0;
};

TEST_F(OpenFailure, PermissionDeniedNamesTheGroupTheUserLacks) {
    // With 0660 the group may read and write, so membership is what the user lacks and joining is
    // offered beside the rules.
    Mode(0660);
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, EACCES, m_host.Env()),
              "permission denied on /dev/ttyACM0: it is for group dialout, which this user is "
              "not in; install the rules (sudo orvane-cli udev-rules --install) or join the "
              "group: sudo usermod -aG dialout ann, then log in again");
}

// With the rules installed, the fix is never to install them: away from the
// seat the group is the way in; a node the rules never reached wants the
// phone connected again.
TEST_F(OpenFailure, WithTheRulesInstalledTheFixThatApplies) {
    m_host.Write("/etc/udev/rules.d/60-orvane.rules", "# rules\n");
    const struct {
        mode_t mode;
        const char* says;
    } cases[] = {
        {0660, "permission denied on /dev/ttyACM0: it is for group dialout, which this user is "
               "not in, and the rules give access without it only at the seat; work at the "
               "seat or join the group: sudo usermod -aG dialout ann, then log in again"},
        {0600, "permission denied on /dev/ttyACM0 (group dialout, mode 0600): the rules are "
               "installed but were not applied to this phone; connect it again (or: sudo "
               "udevadm trigger --action=add --subsystem-match=tty)"},
    };
    for (const auto& c : cases) {
        Mode(c.mode);
        EXPECT_EQ(ExplainTtyOpenFailure(kNode, EACCES, m_host.Env()), c.says);
    }
}

TEST_F(OpenFailure, PermissionDeniedWithNoGroupAccessNamesTheMissingRule) {
    // With 0600 the group has no access either, so joining it would not help: the sentence gives
    // the mode and offers only the rules.
    Mode(0600);
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, EACCES, m_host.Env()),
              "permission denied on /dev/ttyACM0 (group dialout, mode 0600): no udev rule gives "
              "this user access; install the rules: sudo orvane-cli udev-rules --install");
    // A member of the group who is still refused is not told to join it.
    Mode(0660);
    // The user now has the node's own gid among its groups, and EPERM is explained the same way as
    // EACCES.
    m_host.user.groups.push_back(m_gid);
    EXPECT_NE(ExplainTtyOpenFailure(kNode, EPERM, m_host.Env()).find("no udev rule gives"),
              std::string::npos);
}

TEST_F(OpenFailure, BusyNamesTheHolderFoundThroughProc) {
    // Each fake process has a pid, a name and the files it holds open. Only the first has the node
    // among them, so bash must not be named.
    m_host.Process(4242, "ModemManager", {"/dev/null", kNode});
    m_host.Process(77, "bash", {"/dev/pts/1"});
    m_host.Write("/proc/uptime", "1 1\n");
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, EBUSY, m_host.Env()),
              "/dev/ttyACM0 is busy: process 4242 (ModemManager) holds it; install the rules "
              "(sudo orvane-cli udev-rules --install) so that it leaves phones alone, or stop "
              "it: sudo systemctl stop ModemManager");

    // A second holder turns "holds" into "hold". The list runs 900 before 4242 although 900 was
    // added later, and the advice for brltty is given even with ModemManager still there. The ID
    // in os-release decides the package command, here dnf.
    m_host.Process(900, "brltty", {kNode});
    m_host.Write("/etc/os-release", "ID=fedora\n");
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, EWOULDBLOCK, m_host.Env()),
              "/dev/ttyACM0 is busy: process 900 (brltty), process 4242 (ModemManager) hold it; "
              "brltty takes USB serial ports its rules name: copy its rules file to "
              "/etc/udev/rules.d/ and delete the lines that name the phone there, or, if no "
              "braille display is used: sudo dnf remove brltty");

    // The folder to search is passed in, so a real bash on the machine running the test is not
    // counted.
    const std::vector<ProcessRef> named = ProcessesNamed("bash", m_host.Path("/proc"));
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].pid, 77);
}

TEST_F(OpenFailure, BusyWithNoHolderInSightSaysSo) {
    // The one process in sight holds another tty, so the sentence must admit that no holder was
    // found instead of naming bash.
    m_host.Process(77, "bash", {"/dev/pts/1"});
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, EBUSY, m_host.Env()),
              "/dev/ttyACM0 is busy: another program holds it (none this user can see; `sudo "
              "orvane-cli doctor` names it)");
}

// The kernel says only that usbfs holds a claimed interface: this process,
// which opened the node to claim it, is never named; one other holder is the
// claimer; of several, the line says it is one of them; none, that it is not
// known.
TEST_F(OpenFailure, AClaimedUsbInterfaceNamesItsClaimerWhereItCan) {
    constexpr int kSelf = 31;
    m_host.Process(kSelf, "orvane-cli", {kNode});
    EXPECT_EQ(ExplainUsbInterfaceClaimed(kNode, m_host.Env(), kSelf),
              "/dev/ttyACM0 is busy: another program has claimed its interface; which one is "
              "not known (none this user can see; `sudo orvane-cli doctor` names the processes "
              "that have it open)");
    m_host.Process(555, "flashrom", {kNode});
    EXPECT_EQ(ExplainUsbInterfaceClaimed(kNode, m_host.Env(), kSelf),
              "/dev/ttyACM0 is busy: another program has claimed its interface: process 555 "
              "(flashrom); end that program, then start again");
    m_host.Process(600, "lsusb", {kNode});
    EXPECT_EQ(ExplainUsbInterfaceClaimed(kNode, m_host.Env(), kSelf),
              "/dev/ttyACM0 is busy: another program has claimed its interface: one of process "
              "555 (flashrom), process 600 (lsusb), which have it open (the kernel does not say "
              "which); end that program, then start again");
}

TEST_F(OpenFailure, OtherErrors) {
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, ENXIO, m_host.Env()),
              "/dev/ttyACM0 went away: the phone was unplugged or restarted; connect it again");
    // ENOTTY has no sentence of its own and falls back to the system's text. The expectation calls
    // strerror too, so it does not depend on how the C library words it.
    EXPECT_EQ(ExplainTtyOpenFailure(kNode, ENOTTY, m_host.Env()),
              std::string("cannot open /dev/ttyACM0: ") + std::strerror(ENOTTY));
}

TEST(ProcessesHolding, FindsAChildProcessHoldingARealPseudoTerminal) {
    PtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    // Two pipes keep the processes in step: the child reports on `ready` that the tty is open, and
    // stays alive until `done` reaches its end.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Holds the tty until the test closes its end of `done`.
        ::close(ready[0]);
        ::close(done[1]);
        // O_NOCTTY keeps the terminal from becoming the child's controlling terminal.
        const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
        const char byte = fd >= 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t w = ::write(ready[1], &byte, 1);
        char ignored;
        // Returns 0 once no write end of `done` is open. That is why the child closed its own copy
        // of done[1] first: with it open, this read would never end.
        [[maybe_unused]] const ssize_t r = ::read(done[0], &ignored, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte = 0;
    // Waits for the child's report, so the search below cannot run before the tty is open. As the
    // parent has closed ready[1], a child that dies early gives 0 here and not a hang.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');

    const std::vector<ProcessRef> holders = ProcessesHolding(pty.Path());
    // The child is looked for among the holders, since this process has the terminal open as well
    // through PtyPeer.
    const bool found = std::any_of(holders.begin(), holders.end(),
                                   [&](const ProcessRef& p) { return p.pid == child; });
    EXPECT_TRUE(found);
    const std::string text = ExplainTtyOpenFailure(pty.Path(), EBUSY, HostEnv::Process());
    // Only the child's part is checked: the other holders and the process name depend on how the
    // test is run.
    EXPECT_NE(text.find("process " + std::to_string(child) + " ("), std::string::npos) << text;

    ::close(done[1]);
    ::close(ready[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child has been reaped, so its descriptors are gone. The count is compared, not
    // emptiness, because PtyPeer still holds the terminal.
    EXPECT_TRUE(ProcessesHolding(pty.Path()).size() < holders.size()) << "the child let go";
}

// A node that is a link to the tty (a device testbed's node, a name under
// /dev/serial): /proc shows a holder's descriptor as the tty itself, and the
// holder is found by the file the node leads to.
TEST(ProcessesHolding, FindsTheHolderThroughALinkToTheTty) {
    PtyPeer pty;  // holds the tty's slave side in this process
    ASSERT_TRUE(pty.Ok());
    TempDir dir{"orvane-proc"};
    const std::string link = dir / "ttyACM0";
    ASSERT_EQ(::symlink(pty.Path().c_str(), link.c_str()), 0);
    const std::vector<ProcessRef> holders = ProcessesHolding(link);
    EXPECT_TRUE(std::any_of(holders.begin(), holders.end(),
                            [](const ProcessRef& p) { return p.pid == ::getpid(); }));

    // The opposite case: a file that exists but is open nowhere must give an empty list.
    const std::string idle = dir / "idle";
    ASSERT_TRUE(WriteBytes(idle, {}));
    EXPECT_TRUE(ProcessesHolding(idle).empty()) << "a file nobody holds";
}

TEST(TtyOpenError, TheErrnoOfTheLastOpen) {
    PtyPeer pty;
    ASSERT_TRUE(pty.Ok());
    Tty holder, second;
    // `second` is used for all the attempts, which shows that every Open replaces the errno of the
    // one before: ENOENT, then the busy error, then 0.
    EXPECT_EQ(second.Open(pty.Path() + "-none"), TtyOpenResult::Missing);
    EXPECT_EQ(second.OpenError(), ENOENT);
    ASSERT_EQ(holder.Open(pty.Path()), TtyOpenResult::Ok);
    EXPECT_EQ(holder.OpenError(), 0);
    // Root passes TIOCEXCL and meets the flock; others meet TIOCEXCL.
    EXPECT_EQ(second.Open(pty.Path()), TtyOpenResult::Busy);
    EXPECT_TRUE(second.OpenError() == EWOULDBLOCK || second.OpenError() == EBUSY)
        << second.OpenError();
    holder.Close();
    EXPECT_EQ(second.Open(pty.Path()), TtyOpenResult::Ok);
    EXPECT_EQ(second.OpenError(), 0);
}

}  // namespace
