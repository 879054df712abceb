#include "devices/DesktopRunGuard.h"

#include <systemd/sd-bus.h>

#include <utility>

#include "devices/UdevPhoneDevice.h"

CDesktopRunGuard::CDesktopRunGuard(DeviceLookup lookup) : m_lookup(std::move(lookup)) {}

CDesktopRunGuard::~CDesktopRunGuard() {
    while (!m_runs.empty()) RunEnds(m_runs.begin()->first);
    Unfollow();
}

namespace {
constexpr char kOwnerMatch[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.freedesktop.ModemManager1'";
constexpr char kModemsMatch[] =
    "type='signal',sender='org.freedesktop.ModemManager1',"
    "interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'";
// A followed signal came: `flag` (the guard's m_bNews) is set for TakeNews.
int OnNews(sd_bus_message*, void* flag, sd_bus_error*) {
    *static_cast<bool*>(flag) = true;
    return 0;
}
}  // namespace

void CDesktopRunGuard::Unfollow() {
    m_ownerMatch = sd_bus_slot_unref(m_ownerMatch);
    m_modemsMatch = sd_bus_slot_unref(m_modemsMatch);
    m_followed = 0;
}

void CDesktopRunGuard::Follow() {
    sd_bus* bus = m_bus.Existing();
    if (bus == nullptr || m_followed == m_bus.Generation()) return;
    Unfollow();
    // Added without waiting for the daemon's answer: the matches cost a run
    // nothing on a slow bus.
    if (sd_bus_add_match_async(bus, &m_ownerMatch, kOwnerMatch, OnNews, nullptr, &m_bNews) < 0 ||
        sd_bus_add_match_async(bus, &m_modemsMatch, kModemsMatch, OnNews, nullptr, &m_bNews) < 0) {
        Unfollow();
        return;
    }
    m_followed = m_bus.Generation();
}

int CDesktopRunGuard::NewsFd() {
    sd_bus* bus = m_bus.Existing();
    return bus != nullptr && m_followed != 0 ? sd_bus_get_fd(bus) : -1;
}

void CDesktopRunGuard::TakeNews() {
    sd_bus* bus = m_bus.Existing();
    if (bus == nullptr || m_followed == 0) return;
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    if (!m_bNews) return;
    m_bNews = false;
    for (auto& [slot, run] : m_runs) {
        // What is refused here was said at the run's beginning already.
        run.modemManager.GuardAgain(m_bus, LookUp(run.usbPath));
    }
}

std::string CDesktopRunGuard::RunBegins(int slot, const std::string& usbPath) {
    m_bus.Retry();  // a bus that was stuck at the last run may answer now
    if (const auto open = m_runs.find(slot); open != m_runs.end()) {
        // The open run's phone became known: it is guarded from now on.
        if (open->second.usbPath.empty() && !usbPath.empty()) {
            open->second.usbPath = usbPath;
            return open->second.modemManager.Guard(m_bus, usbPath, LookUp(usbPath));
        }
        RunEnds(slot);  // a run ends before the next begins
    }
    m_sleep.Take(m_bus);
    m_lid.Take(m_bus);
    Run& run = m_runs[slot];
    run.usbPath = usbPath;
    std::string notice = run.modemManager.Guard(m_bus, usbPath, LookUp(usbPath));
    Follow();
    return notice;
}

std::string CDesktopRunGuard::ModemPhaseBegins(int slot) {
    const auto run = m_runs.find(slot);
    if (run == m_runs.end()) return {};
    return run->second.modemManager.GuardAgain(m_bus, LookUp(run->second.usbPath));
}

PhoneUsbDevice CDesktopRunGuard::LookUp(const std::string& usbPath) const {
    return m_lookup ? m_lookup(usbPath) : PhoneUsbDevice{};
}

void CDesktopRunGuard::RunEnds(int slot) {
    const auto run = m_runs.find(slot);
    if (run == m_runs.end()) return;
    run->second.modemManager.Release(m_bus);
    m_runs.erase(run);
    if (m_runs.empty()) {
        m_sleep.Release();
        m_lid.Release();
    }
}

std::unique_ptr<IRunGuard> MakeDesktopRunGuard(bool udevBus) {
    // Without udev the lookup is null, and LookUp returns an empty PhoneUsbDevice.
    return std::make_unique<CDesktopRunGuard>(
        udevBus ? CDesktopRunGuard::DeviceLookup(LookUpPhoneUsbDevice) : nullptr);
}
