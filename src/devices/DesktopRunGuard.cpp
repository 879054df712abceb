#include "devices/DesktopRunGuard.h"

#include <utility>

#include "devices/UdevPhoneDevice.h"

CDesktopRunGuard::CDesktopRunGuard(DeviceLookup lookup) : m_lookup(std::move(lookup)) {}

CDesktopRunGuard::~CDesktopRunGuard() {
    while (!m_runs.empty()) RunEnds(m_runs.begin()->first);
}

std::string CDesktopRunGuard::RunBegins(int slot, const std::string& usbPath) {
    if (m_runs.count(slot) != 0) RunEnds(slot);  // a run ends before the next begins
    m_sleep.Take(m_bus);
    const PhoneUsbDevice device = m_lookup ? m_lookup(usbPath) : PhoneUsbDevice{};
    return m_runs[slot].Guard(m_bus, usbPath, device);
}

void CDesktopRunGuard::RunEnds(int slot) {
    const auto run = m_runs.find(slot);
    if (run == m_runs.end()) return;
    run->second.Release(m_bus);
    m_runs.erase(run);
    if (m_runs.empty()) m_sleep.Release();
}

std::unique_ptr<IRunGuard> MakeDesktopRunGuard(bool udevBus) {
    return std::make_unique<CDesktopRunGuard>(
        udevBus ? CDesktopRunGuard::DeviceLookup(LookUpPhoneUsbDevice) : nullptr);
}
