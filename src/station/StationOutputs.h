#pragma once
// The path from the downloaders' outputs to the view. Log pieces are posted to
// the UI thread in order; progress is coalesced: a worker stores the latest
// caption and position and posts one drawing task only when none is waiting,
// so a transfer of tens of thousands of packets costs a handful of draws.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "engine/DownloadOwner.h"
#include "platform/MessageLoop.h"
#include "station/Station.h"

struct COrvaneStation::Outputs : std::enable_shared_from_this<COrvaneStation::Outputs> {
    explicit Outputs(IStationView& v) : view(v) {}

    IStationView& view;
    // Cleared when the station goes; tasks still queued then draw nothing.
    std::atomic<bool> bAlive{true};

    struct Progress {
        std::string caption;
        int percent = 0;
        bool bPending = false;  // a drawing task is queued
    };

    void SetProgress(IMessageLoop& loop, int slot, int percent, std::string_view caption) {
        Update(loop, slot, [&](Progress& p) {
            p.caption.assign(caption);
            p.percent = percent;
        });
    }
    void SetCaption(IMessageLoop& loop, int slot, std::string_view caption) {
        Update(loop, slot, [&](Progress& p) { p.caption.assign(caption); });
    }

    // A setting of one control or label (`key`) to `value`, posted from a worker.
    // A value equal to the one whose task still waits is not posted again: that
    // task sets it, and nothing else can come between them but the UI thread's
    // own settings, which it follows either way. So a phase that repeats a
    // setting for every packet costs a task only when the setting changes.
    void PostSetting(IMessageLoop& loop, int key, unsigned value,
                     std::function<void(IStationView&)> apply) {
        std::uint64_t seq = 0;
        {
            std::lock_guard lock(m_mutex);
            Setting& s = m_settings[key];
            if (s.bPending && s.value == value) return;
            s.value = value;
            s.bPending = true;
            seq = ++s.seq;
        }
        loop.PostTask([self = shared_from_this(), key, seq, apply = std::move(apply)] {
            {
                std::lock_guard lock(self->m_mutex);
                Setting& s = self->m_settings[key];
                if (s.seq == seq) s.bPending = false;
            }
            if (self->bAlive) apply(self->view);
        });
    }

private:
    struct Setting {
        unsigned value = 0;
        bool bPending = false;  // the task of the latest value waits
        std::uint64_t seq = 0;  // number of the latest task posted
    };

    template <class F>
    void Update(IMessageLoop& loop, int slot, F change) {
        bool post = false;
        {
            std::lock_guard lock(m_mutex);
            Progress& p = m_progress[slot];
            change(p);
            post = !p.bPending;
            p.bPending = true;
        }
        if (!post) return;
        // The task keeps the outputs alive; it draws whatever is latest when it runs.
        loop.PostTask([self = shared_from_this(), slot] { self->Draw(slot); });
    }

    void Draw(int slot) {
        if (!bAlive) return;
        Progress p;
        {
            std::lock_guard lock(m_mutex);
            p = m_progress[slot];
            m_progress[slot].bPending = false;
        }
        view.SetProgressCaption(slot, p.caption);
        view.SetProgressPos(slot, p.percent);
    }

    std::mutex m_mutex;
    std::array<Progress, MAX_SLOTS> m_progress{};
    std::map<int, Setting> m_settings;
};

// The progress bar of a slot as a downloader sees it.
class COrvaneStation::SlotProgress final : public IProgressOutput {
public:
    SlotProgress(std::shared_ptr<Outputs> outputs, IMessageLoop& loop, int slot)
        : m_outputs(std::move(outputs)), m_loop(loop), m_slot(slot) {}
    void SetProgress(int percent, std::string_view caption) override {
        m_outputs->SetProgress(m_loop, m_slot, percent, caption);
    }

private:
    std::shared_ptr<Outputs> m_outputs;
    IMessageLoop& m_loop;
    int m_slot;
};

// The log window (edit 1004) as a downloader sees it.
class COrvaneStation::SlotLog final : public ILogOutput {
public:
    SlotLog(std::shared_ptr<Outputs> outputs, IMessageLoop& loop)
        : m_outputs(std::move(outputs)), m_loop(loop) {}
    void ReplaceLog(std::string_view text) override {
        m_loop.PostTask([o = m_outputs, t = std::string(text)] {
            if (o->bAlive) o->view.ReplaceLog(t);
        });
    }
    void AppendLog(std::string_view piece) override {
        m_loop.PostTask([o = m_outputs, t = std::string(piece)] {
            if (o->bAlive) o->view.AppendLog(t);
        });
    }

private:
    std::shared_ptr<Outputs> m_outputs;
    IMessageLoop& m_loop;
};
