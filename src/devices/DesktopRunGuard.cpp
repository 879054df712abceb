#include "devices/DesktopRunGuard.h"

#include <utility>

#include "devices/UdevPhoneDevice.h"

CDesktopRunGuard::CDesktopRunGuard(DeviceLookup lookup) : m_lookup(std::move(lookup)) {}

CDesktopRunGuard::~CDesktopRunGuard() {
    while (!m_runs.empty()) RunEnds(m_runs.begin()->first);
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
    return run.modemManager.Guard(m_bus, usbPath, LookUp(usbPath));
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
    return std::make_unique<CDesktopRunGuard>(
        udevBus ? CDesktopRunGuard::DeviceLookup(LookUpPhoneUsbDevice) : nullptr);
}
