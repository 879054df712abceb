// The owner a fuzzed downloader runs under: it shows nothing, posts nothing and
// finds no device, so that a trial is judged by the wire alone. Which boxes
// read as ticked is the trial's choice.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

#include "devices/EmptyDeviceBus.h"
#include "engine/DownloadOwner.h"

class QuietOwner final : public IDownloadOwner {
public:
    QuietOwner(Variant variant, IClock& clock, CDloadFile& phone, std::function<bool(int)> checked)
        : m_variant(variant), m_clock(clock), m_phone(phone), m_checked(std::move(checked)) {}

    Variant GetVariant() const override { return m_variant; }
    OwnerState& State() override { return m_state; }
    bool IsChecked(int id) override { return m_checked(id); }
    void SetChecked(int, bool) override {}
    void EnableControl(int, bool) override {}
    void SetSlotColour(int, unsigned) override {}
    void SetSlotLabelText(int, std::string_view) override {}
    void PostMessage(unsigned, std::uintptr_t, std::intptr_t) override {}
    void PumpMessages() override {}
    void ShowDownloadCompleted() override {}
    void OnRunEvent(const RunEvent&) override {}
    DownloadInfo* GetDownloadInfo() override { return &m_info; }
    CDloadFile& PhoneFile() override { return m_phone; }
    IClock& Clock() override { return m_clock; }
    IDeviceBus& Bus() override { return m_bus; }

    DownloadInfo m_info;

private:
    Variant m_variant;
    IClock& m_clock;
    CDloadFile& m_phone;
    std::function<bool(int)> m_checked;
    OwnerState m_state;
    CEmptyDeviceBus m_bus;
};
