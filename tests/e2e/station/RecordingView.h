/*
 * Stands in for the station's window: what the station shows is kept as a latest value, a growing
 * history or both, and what it asks is answered from values the test set beforehand. File dialogs
 * draw on a queue, tick boxes on the same map that SetChecked writes. Enabling, ticks and message
 * boxes also go as text into one shared list, which keeps their order relative to each other.
 */
#pragma once
// A station view that remembers what the station showed, for the tests.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "station/StationView.h"

class RecordingView : public IStationView {
public:
    void EnableControl(int id, bool enable) override {
        enabled[id] = enable;
        Note("enable " + std::to_string(id) + (enable ? " on" : " off"));
    }
    void SetChecked(int id, bool on) override {
        checked[id] = on;
        Note("tick " + std::to_string(id) + (on ? " on" : " off"));
    }
    // An id never set reads as unticked, and the lookup adds it to the map as false.
    bool IsChecked(int id) override { return checked[id]; }
    void SetInfoText(int id, const std::string& text) override { info[id] = text; }
    void ShowMessageBox(const std::string& text, const std::string&, MsgIcon icon) override {
        boxes.push_back(text);
        boxIcons.push_back(icon);
        Note("box " + text);
    }
    std::optional<std::string> OpenFileDialog(const std::string&,
                                              const std::string& filter) override {
        filters.push_back(filter);
        // Runs before the queue is looked at, so the hook can still push the answer this very
        // dialog returns.
        if (whileDialogOpen) whileDialogOpen();
        // An empty queue gives the same result as a queued nullopt: no file chosen.
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void SetSlotColour(int, unsigned c) override {
        colours.push_back(c);
        colour = c;
    }
    void SetSlotCaption(int, const std::string& c) override { slotCaption = c; }
    void ReplaceLog(std::string_view t) override {
        log.assign(t);
        // Unlike log, this is never cut, so an offset taken from its size earlier still marks
        // where later text begins.
        logHistory.append(t);
    }
    void AppendLog(std::string_view p) override {
        log.append(p);
        logHistory.append(p);
    }
    void SetProgressCaption(int, std::string_view c) override {
        caption.assign(c);
        captions.push_back(caption);
    }
    void SetProgressPos(int, int p) override { pos = p; }
    void ShowWarning() override { ++warnings; }
    unsigned RunNandDialog(unsigned initial) override {
        nandInitial.push_back(initial);
        // Without a set answer the dialog hands back the value it was opened with.
        return nandAnswer.value_or(initial);
    }

    bool Enabled(int id) const {
        // Uses find because operator[] would insert and cannot be called on a const map; an id the
        // station never touched counts as disabled.
        auto it = enabled.find(id);
        return it != enabled.end() && it->second;
    }
    bool HasBox(const std::string& text) const {
        for (const auto& b : boxes)
            if (b == text) return true;
        return false;
    }
    void Note(const std::string& what) { events.push_back(what); }

    std::map<int, bool> enabled, checked;
    std::map<int, std::string> info;
    std::vector<std::string> boxes;
    std::vector<MsgIcon> boxIcons;
    std::vector<std::string> filters;
    std::deque<std::optional<std::string>> answers;  // file dialog answers, in order
    std::function<void()> whileDialogOpen;           // what happens while a file dialog is open
    std::vector<unsigned> colours;
    unsigned colour = 0;
    std::string slotCaption, log, caption;
    std::string logHistory;  // every text the log window was given, replaced or appended, in order
    std::vector<std::string> captions;
    int pos = 0;
    int warnings = 0;
    std::vector<unsigned> nandInitial;
    std::optional<unsigned> nandAnswer;
    std::vector<std::string> events;
};
