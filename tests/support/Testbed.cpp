#include "support/Testbed.h"

#include <fcntl.h>
#include <stdlib.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "support/TtyIoctlHandler.h"
#include "support/UsbfsDevice.h"

namespace {

// The first tty minor given out: above those of real serial ports.
constexpr unsigned kFirstMinor = 200;

std::string Owned(gchar* text) {
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

}  // namespace

bool UnderTestbedPreload() {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr &&
           std::string(preload).find("libumockdev-preload") != std::string::npos;
}

bool RunUnderTestbedPreload(char** argv) {
    if (UnderTestbedPreload()) return true;
    const char* old = std::getenv("LD_PRELOAD");
    std::string preload = TESTBED_PRELOAD;
    if (old != nullptr && *old != '\0') preload += std::string(":") + old;
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    std::perror("cannot start again under the testbed's preload library");
    return false;
}

Testbed::Testbed() {
    if (!UnderTestbedPreload()) {
        m_error = std::string("this process does not run under ") + TESTBED_PRELOAD +
                  " (start it through DeviceTestMain or umockdev-wrapper)";
        return;
    }
    m_testbed = umockdev_testbed_new();
    m_loop = std::make_unique<GLibLoop>();
}

Testbed::~Testbed() {
    if (m_testbed != nullptr) g_object_unref(m_testbed);
    m_loop.reset();
    // Once the loop has ended, no handler is running.
    m_usbfs.clear();
}

std::string Testbed::Root() const {
    return m_testbed != nullptr ? Owned(umockdev_testbed_get_root_dir(m_testbed)) : std::string();
}

std::vector<std::string> Testbed::ProgramEnvironment() const {
    return {"UMOCKDEV_DIR=" + Root(), std::string("LD_PRELOAD=") + TESTBED_PRELOAD};
}

int Testbed::Listeners() const {
    // The preload makes each monitor's socket an "event<n>" socket in the root.
    namespace fs = std::filesystem;
    int count = 0;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(Root(), ec)) {
        if (e.is_socket() && e.path().filename().string().rfind("event", 0) == 0) ++count;
    }
    return count;
}

UsbTty Testbed::NewTty(const std::string& usbPath, const std::string& vendor,
                       const std::string& product) {
    std::lock_guard lock(m_mutex);
    UsbTty tty;
    tty.usbPath = usbPath;
    tty.vendor = vendor;
    tty.product = product;
    tty.node = "ttyACM" + std::to_string(m_nextNode);
    tty.minor = kFirstMinor + m_nextNode;
    ++m_nextNode;
    return tty;
}

int Testbed::Add(const UsbTty& tty, std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_testbed == nullptr) {
        error = m_error;
        return -1;
    }
    // The handler goes in first: a program that opens the node on its "add"
    // uevent then talks to it and never to the default one.
    UMockdevIoctlBase* handler = NewTtyIoctlHandler();
    const bool attached = AttachIoctl(tty.DevNode(), handler, error);
    g_object_unref(handler);
    if (!attached) return -1;
    GError* failure = nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, UsbTtyRecords(tty).c_str(), &failure)) {
        error = "records of " + tty.node + ": " + (failure ? failure->message : "?");
        if (failure != nullptr) g_error_free(failure);
        return -1;
    }
    const int master = umockdev_testbed_get_dev_fd(m_testbed, tty.DevNode().c_str());
    if (master < 0) {
        error = tty.DevNode() + " has no pseudo-terminal";
        return -1;
    }
    // The testbed opens it inheritable; no program started later may hold it.
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    return master;
}

void Testbed::Remove(const UsbTty& tty) {
    std::lock_guard lock(m_mutex);
    if (m_testbed == nullptr) return;
    const int master = umockdev_testbed_get_dev_fd(m_testbed, tty.DevNode().c_str());
    for (const std::string& path : {tty.TtyPath(), tty.InterfacePath(), tty.DevicePath()}) {
        umockdev_testbed_uevent(m_testbed, path.c_str(), "remove");
    }
    for (const std::string& path : {tty.TtyPath(), tty.InterfacePath(), tty.DevicePath()}) {
        umockdev_testbed_remove_device(m_testbed, path.c_str());
    }
    if (master >= 0) {
        // The map of the pseudo-terminal's slave to the node stays behind, and a
        // later tty given the same slave could not be added.
        char slave[128];
        if (::ptsname_r(master, slave, sizeof slave) == 0) {
            std::string name = std::string(slave).substr(1);
            for (char& c : name) c = c == '/' ? '_' : c;
            ::unlink((Root() + "/dev/.ptymap/_" + name).c_str());
        }
        // Closes the master in place: the testbed closes this number itself
        // when it goes, so the number stays taken (by /dev/null) until then.
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            ::dup3(null, master, O_CLOEXEC);
            ::close(null);
        }
    }
    RemoveDanglingLinks();
}

BulkUsbDevice Testbed::NewBulkUsbDevice(const std::string& usbPath, const std::string& vendor,
                                        const std::string& product) {
    std::lock_guard lock(m_mutex);
    BulkUsbDevice usb;
    usb.usbPath = usbPath;
    usb.vendor = vendor;
    usb.product = product;
    usb.address = m_nextAddress++;
    return usb;
}

UsbfsDevice* Testbed::AddUsbfs(const BulkUsbDevice& usb, std::string& error) {
    std::lock_guard lock(m_mutex);
    if (m_testbed == nullptr) {
        error = m_error;
        return nullptr;
    }
    auto device = std::make_unique<UsbfsDevice>(usb);
    // As for a tty: the handler first, so that a program that opens the node on
    // its "add" uevent talks to it; the node too is in place before the records
    // bring the uevents.
    if (!AttachIoctl(usb.DevNode(), device->Handler(), error)) return nullptr;
    GError* failure = nullptr;
    UsbfsDevice* kept = device.get();
    m_usbfs[usb.DevNode()] = std::move(device);
    if (error = kept->PlaceNode(Root() + usb.DevNode()); !error.empty()) return nullptr;
    if (!umockdev_testbed_add_from_string(m_testbed, BulkUsbDeviceRecords(usb).c_str(), &failure)) {
        error = "records of " + usb.DevNode() + ": " + (failure ? failure->message : "?");
        if (failure != nullptr) g_error_free(failure);
        return nullptr;
    }
    return kept;
}

void Testbed::RemoveUsbfs(const BulkUsbDevice& usb) {
    std::lock_guard lock(m_mutex);
    if (m_testbed == nullptr) return;
    if (const auto it = m_usbfs.find(usb.DevNode()); it != m_usbfs.end()) it->second->Unplug();
    // Children first, as the kernel removes them.
    std::vector<std::string> paths = {usb.InterfacePath(), usb.DevicePath()};
    if (!usb.cdcTty.empty()) paths.insert(paths.begin(), {usb.CdcTtyPath(), usb.CdcControlPath()});
    for (const std::string& path : paths) {
        umockdev_testbed_uevent(m_testbed, path.c_str(), "remove");
    }
    for (const std::string& path : paths) {
        umockdev_testbed_remove_device(m_testbed, path.c_str());
    }
    ::unlink((Root() + usb.DevNode()).c_str());
    RemoveDanglingLinks();
}

bool Testbed::AttachIoctl(const std::string& devnode, UMockdevIoctlBase* handler,
                          std::string& error) {
    // On the loop's thread: the handler is served by the context it is attached from.
    GError* failure = nullptr;
    gboolean attached = FALSE;
    m_loop->Call([&] {
        attached = umockdev_testbed_attach_ioctl(m_testbed, devnode.c_str(), handler, &failure);
    });
    if (attached) return true;
    error = "ioctl handler for " + devnode + ": " + (failure ? failure->message : "?");
    if (failure != nullptr) g_error_free(failure);
    return false;
}

void Testbed::RemoveDanglingLinks() {
    // Removal leaves the devices' links in the bus and class folders; a device
    // added later under the same name (a phone back in the same socket) could
    // not be.
    namespace fs = std::filesystem;
    const fs::path sys = Root() + "/sys";
    std::vector<fs::path> dangling;
    for (const char* top : {"bus", "class"}) {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(sys / top, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink() && !fs::exists(it->path(), ec)) dangling.push_back(it->path());
        }
    }
    std::error_code ec;
    for (const fs::path& link : dangling) fs::remove(link, ec);
}
