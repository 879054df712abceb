#pragma once
// What the engine's wire tests share: pseudo-terminals standing in for the boot
// loader's download interface and the modem's COM port (the test plays the
// device on the master side), a device bus that maps them, and an owner that
// records every output of a downloader.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/DownLoad.h"
#include "image/BufBin.h"
#include "pdalink/PdaProtocol.h"
#include "pdalink/UsbInterface.h"
#include "phonelink/DloadFile.h"
#include "platform/Clock.h"
#include "platform/DeviceBus.h"

using Bytes = std::vector<BYTE>;

// Bound of every wait of a test on the device side.
inline constexpr int TEST_WAIT_MS = 5000;

class PtyDevice {
public:
    PtyDevice() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        if (const char* name = ::ptsname(m_master)) m_slavePath = name;
        // Held open so that the device side stays readable while the host closes
        // and reopens; raw from the start, as a phone's tty is.
        m_keeper = ::open(m_slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios tio{};
        if (m_keeper >= 0 && ::tcgetattr(m_keeper, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_keeper, TCSANOW, &tio);
        }
    }
    ~PtyDevice() {
        Unplug();
        if (m_keeper >= 0) ::close(m_keeper);
    }
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    bool Ok() const { return m_master >= 0 && m_keeper >= 0; }
    const std::string& Path() const { return m_slavePath; }

    // The device goes away: the host's side hangs up.
    void Unplug() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

    void Send(const Bytes& bytes) {
        std::size_t done = 0;
        while (m_master >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    // Exactly `count` bytes the host wrote, or fewer when the bound passes.
    Bytes Receive(std::size_t count, int boundMs = TEST_WAIT_MS) {
        Bytes got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        while (got.size() < count && m_master >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            if (!(p.revents & POLLIN)) break;
            BYTE buf[8192];
            const ssize_t n = ::read(m_master, buf, std::min(sizeof buf, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }

    // True when the host wrote nothing within `ms`.
    bool Quiet(int ms) {
        pollfd p{m_master, POLLIN, 0};
        return ::poll(&p, 1, ms) == 0;
    }

private:
    int m_master = -1;
    int m_keeper = -1;
    std::string m_slavePath;
};

class TestBus : public IDeviceBus {
public:
    void MapInterface(int index, const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_interfaces[index] = path;
    }
    void MapPort(int com, const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_ports[com] = path;
    }
    std::vector<std::string> InterfacePaths(const std::string& guid) override {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> paths;
        if (guid != GUID_PDA_DOWNLOAD) return paths;
        for (const auto& [index, path] : m_interfaces) paths.push_back(path);
        return paths;
    }
    // The port is not found for the next `lookups` look-ups (a port not ready yet).
    void HidePort(int lookups) {
        std::lock_guard lock(m_mutex);
        m_hidden = lookups;
    }
    std::string PortPath(int com) override {
        std::lock_guard lock(m_mutex);
        if (m_hidden > 0) {
            --m_hidden;
            return {};
        }
        const auto it = m_ports.find(com);
        return it == m_ports.end() ? std::string() : it->second;
    }
    bool StartWatching() override { return false; }
    int PollFd() const override { return -1; }
    std::vector<DeviceChange> TakeChanges() override { return {}; }

private:
    std::mutex m_mutex;
    std::map<int, std::string> m_interfaces;
    std::map<int, std::string> m_ports;
    int m_hidden = 0;
};

struct Post {
    unsigned msg;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const Post&) const = default;
};

// The main window as a downloader sees it; records every output in order.
class TestOwner : public IDownloadOwner, public ILogOutput, public IProgressOutput {
public:
    explicit TestOwner(Variant variant = Variant::Downloader) : m_variant(variant) {}

    // ILogOutput / IProgressOutput
    void ReplaceLog(std::string_view text) override { Record(m_logs, std::string(text)); }
    void AppendLog(std::string_view piece) override { Record(m_logs, std::string(piece)); }
    void SetProgress(int percent, std::string_view caption) override {
        std::lock_guard lock(m_mutex);
        m_progress.emplace_back(percent, std::string(caption));
    }

    // IDownloadOwner
    Variant GetVariant() const override { return m_variant; }
    OwnerState& State() override { return m_state; }
    bool IsChecked(int id) override {
        std::lock_guard lock(m_mutex);
        return m_checked[id];
    }
    void SetChecked(int id, bool checked) override {
        std::lock_guard lock(m_mutex);
        m_checked[id] = checked;
        m_ticks.emplace_back(id, checked);
    }
    void EnableControl(int id, bool enable) override {
        std::lock_guard lock(m_mutex);
        m_enables.emplace_back(id, enable);
    }
    void SetSlotColour(int slot, unsigned colour) override {
        std::lock_guard lock(m_mutex);
        m_colours.emplace_back(slot, colour);
    }
    void SetSlotLabelText(int slot, std::string_view text) override {
        std::lock_guard lock(m_mutex);
        m_labels.emplace_back(slot, std::string(text));
    }
    void PostMessage(unsigned msg, std::uintptr_t w, std::intptr_t l) override {
        std::lock_guard lock(m_mutex);
        m_posts.push_back({msg, w, l});
    }
    void PumpMessages() override { ++m_pumps; }
    void ShowDownloadCompleted() override { ++m_boxes; }
    DownloadInfo* GetDownloadInfo() override { return m_bNoInfo ? nullptr : &m_info; }
    CDloadFile& PhoneFile() override { return m_phone; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

    // Test side
    void Check(int id, bool on) {
        std::lock_guard lock(m_mutex);
        m_checked[id] = on;
    }
    void SetEboot(const Bytes& image) {
        m_eboot.SetEboot(image.data(), static_cast<DWORD>(image.size()));
        m_info.pEbootBuf = &m_eboot;
        m_info.dwEbootLen = static_cast<DWORD>(image.size());
    }
    void SetOs(const Bytes& image) {
        m_os.SetOs(image.data(), static_cast<DWORD>(image.size()));
        m_info.pOsBuf = &m_os;
        m_info.dwOsLen = static_cast<DWORD>(image.size());
    }
    std::vector<std::string> Logs() {
        std::lock_guard lock(m_mutex);
        return m_logs;
    }
    std::string LogText() {
        std::string all;
        for (const auto& piece : Logs()) all += piece;
        return all;
    }
    std::vector<std::pair<int, std::string>> Progress() {
        std::lock_guard lock(m_mutex);
        return m_progress;
    }
    std::vector<std::pair<int, unsigned>> Colours() {
        std::lock_guard lock(m_mutex);
        return m_colours;
    }
    std::vector<std::pair<int, std::string>> Labels() {
        std::lock_guard lock(m_mutex);
        return m_labels;
    }
    std::vector<std::pair<int, bool>> Enables() {
        std::lock_guard lock(m_mutex);
        return m_enables;
    }
    std::vector<Post> Posts() {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }
    int Boxes() const { return m_boxes; }
    int Pumps() const { return m_pumps; }

    bool m_bNoInfo = false;  // the owner has no image record to give
    FakeClock m_clock;
    TestBus m_bus;
    DownloadInfo m_info;
    CBufBin m_eboot;
    CBufBin m_os;
    CDloadFile m_phone;

private:
    void Record(std::vector<std::string>& into, std::string text) {
        std::lock_guard lock(m_mutex);
        into.push_back(std::move(text));
    }

    Variant m_variant;
    OwnerState m_state;
    std::mutex m_mutex;
    std::map<int, bool> m_checked;
    std::vector<std::string> m_logs;
    std::vector<std::pair<int, std::string>> m_progress;
    std::vector<std::pair<int, unsigned>> m_colours;
    std::vector<std::pair<int, std::string>> m_labels;
    std::vector<std::pair<int, bool>> m_enables;
    std::vector<std::pair<int, bool>> m_ticks;
    std::vector<Post> m_posts;
    std::atomic<int> m_boxes{0};
    std::atomic<int> m_pumps{0};
};

// Waits (bounded) until `done` holds.
template <typename F>
bool WaitFor(F done, int boundMs = TEST_WAIT_MS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Packets as the host writes them.
inline Bytes Status(BYTE code) {
    Bytes s(PDA_STATUS_SIZE, 0);
    s[0] = code;
    return s;
}
inline Bytes OsRequest(DWORD type, DWORD length) {
    Bytes r(OS_REQUEST_SIZE, 0);
    PutDword(r.data(), type);
    PutDword(r.data() + 8, length);
    return r;
}
inline Bytes Command(DWORD cmd, DWORD a1 = 0, DWORD a2 = 0, std::size_t size = PDA_CMD_SIZE) {
    Bytes c(size, 0);
    PutPdaHeader(c.data(), cmd, a1, a2);
    return c;
}
inline Bytes Pattern(std::size_t n, unsigned seed = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<BYTE>((i * 7 + seed + i / 251) & 0xFF);
    return b;
}
