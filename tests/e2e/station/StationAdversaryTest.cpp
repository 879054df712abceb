// An adversary for the single-phone station (both variants): seeded random
// sequences of operator actions and device events against virtual phones, on
// the station's own loop with a virtual clock (PacedClock). The judge is what
// each phone says it received, and four rules:
//   - "Download completed!!" only for a phone that verified every image of its run;
//   - no phone is written without a Start for it;
//   - every run ends within its bounds (ALL RESET ends the run it interrupts);
//   - the window never sits with nothing running, nothing waiting and the next
//     phone not offered.
// Each sequence is two phones, one after the other; the first may carry a
// fault, may be interrupted by ALL RESET or by closing the window (answered
// Yes: a close answered No never reaches the station), and the second may
// arrive while the first is written. ORVANE_ADVERSARY_SEQUENCES and ORVANE_ADVERSARY_SEED run
// it longer or elsewhere by hand, ORVANE_ADVERSARY_FIRST from a given sequence;
// every finding names its sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <thread>

#include "e2e/station/StationRig.h"
#include "image/OneFileImage.h"
#include "image/Package.h"
#include "phonesim/PhoneSim.h"
#include "support/ImageSet.h"
#include "support/PacedClock.h"
#include "support/ScopedEnv.h"

namespace {

constexpr unsigned kSeed = 20270104;
// About 2.5 s a sequence (two phones written end to end, faults waited out in
// real time where the boot loader's reads keep the real clock): the adversary
// carries the weight of the window's tests, so it takes its half minute in CI.
constexpr unsigned kSequences = 10;

constexpr char COMPLETED[] = "Download completed!!";
// Real-time bounds of the rig (the station's own waits are virtual): a run on
// the virtual phone takes well under a second.
constexpr int kArrivalBoundMs = 8000;
constexpr int kRunBoundMs = 20000;
// Virtual time the rig lets pass while the station waits for a port that is not there.
constexpr std::uint64_t kPortPatienceMs = 70000;
constexpr unsigned kPortNeverMs = 3600000;
// Real time a phone is watched after its window closed: a worker left writing
// would have sent more than a packet by then.
constexpr int kAfterCloseMs = 300;

enum class Fault { None, RefuseBlock, SilentOs, UnplugEboot, UnplugOs, UnplugModem, LateReplies, PortNeverComes };
enum class Reset { None, InEboot, InOs, InModem };

const char* Name(Fault f) {
    switch (f) {
        case Fault::None: return "none";
        case Fault::RefuseBlock: return "refused block";
        case Fault::SilentOs: return "silent in OS image";
        case Fault::UnplugEboot: return "unplugged in EBOOT";
        case Fault::UnplugOs: return "unplugged in OS image";
        case Fault::UnplugModem: return "unplugged in modem phase";
        case Fault::LateReplies: return "late modem replies";
        case Fault::PortNeverComes: return "port never comes";
    }
    return "?";
}
const char* Name(Reset r) {
    switch (r) {
        case Reset::None: return "no ALL RESET";
        case Reset::InEboot: return "ALL RESET in EBOOT";
        case Reset::InOs: return "ALL RESET in OS image";
        case Reset::InModem: return "ALL RESET in modem phase";
    }
    return "?";
}

struct Selection {
    bool eboot = true, pda = true, phone = true;
};

// One sequence, drawn from the seed.
struct Sequence {
    Variant variant = Variant::Downloader;
    Selection sel;
    Fault fault = Fault::None;
    Reset reset = Reset::None;
    bool close = false;  // at the reset's point the window is closed instead
    bool oneFile = false;  // the downloader's images come from one merged image
    bool secondEarly = false;  // the second phone arrives while the first is written

    std::string Describe() const {
        std::ostringstream s;
        s << (variant == Variant::Upgrader ? "upgrader" : "downloader")
          << (oneFile ? " one-file" : "") << " ["
          << (sel.eboot ? "E" : "") << (sel.pda ? "P" : "") << (sel.phone ? "M" : "") << "] first "
          << Name(fault) << ", "
          << (close ? std::string(Name(reset)).replace(0, 9, "window closed") : Name(reset))
          << (secondEarly ? ", second phone early" : "");
        return s.str();
    }
};

Sequence Draw(std::mt19937& rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    Sequence q;
    q.variant = pick(2) ? Variant::Upgrader : Variant::Downloader;
    if (q.variant == Variant::Downloader) {
        do {
            q.sel = {pick(2) == 0, pick(3) != 0, pick(3) != 0};
        } while (!q.sel.eboot && !q.sel.pda && !q.sel.phone);
        q.reset = static_cast<Reset>(pick(6) < 3 ? 0 : 1 + pick(3));
    }
    q.fault = static_cast<Fault>(pick(8));
    q.secondEarly = pick(5) == 0;
    // The upgrader has no ALL RESET: its window may still be closed mid-run.
    if (q.variant == Variant::Upgrader && pick(4) == 0) {
        q.reset = static_cast<Reset>(1 + pick(3));
        q.close = true;
    } else if (q.reset != Reset::None) {
        q.close = pick(4) == 0;
    }
    if (q.variant == Variant::Downloader) q.oneFile = pick(3) == 0;
    return q;
}

struct Images : ImageSet {
    Images() : ImageSet(5000, 40000, 0x00380000 + 4096) {}
};

// The faults as the virtual phone plays them.
void Apply(Fault f, PhoneSimConfig& cfg) {
    switch (f) {
        case Fault::None: break;
        case Fault::RefuseBlock: cfg.faults.nakAt = {FaultPoint{SimStep::Block, 3, 1}}; break;
        case Fault::SilentOs: cfg.faults.silentFrom = FaultPoint{SimStep::OsRequest, 4, 1}; break;
        case Fault::UnplugEboot: cfg.faults.unplugAt = FaultPoint{SimStep::EbootRequest, 2, 1}; break;
        case Fault::UnplugOs: cfg.faults.unplugAt = FaultPoint{SimStep::OsRequest, 5, 1}; break;
        case Fault::UnplugModem: cfg.faults.unplugAt = FaultPoint{SimStep::Block, 40, 1}; break;
        case Fault::LateReplies: cfg.replyLatencyMs = 3; break;
        case Fault::PortNeverComes: cfg.portDelayMs = kPortNeverMs; break;
    }
}

// Whether the phone's own report shows the whole selection verified.
bool VerifiedAll(const PhoneSimReport& r, const Selection& sel) {
    return r.Passed() && (!sel.eboot || r.eboot.complete) && (!sel.pda || r.os.complete) &&
           (!sel.phone || r.ending == "modem done");
}
bool AnyVerifiedAll(const std::vector<PhoneSimReport>& runs, const Selection& sel) {
    return std::any_of(runs.begin(), runs.end(),
                       [&](const PhoneSimReport& r) { return VerifiedAll(r, sel); });
}
unsigned Packets(const PhoneSimReport& r) {
    unsigned n = r.eboot.packets + r.os.packets;
    for (const SimArea& a : r.areas) n += a.blocksReceived;
    return n;
}
bool WrittenAtAll(const PhoneSimReport& r) {
    return r.eboot.begun || r.os.begun || r.portOpened || r.handedOver;
}

class Adversary {
public:
    Adversary(unsigned index, const Sequence& q) : m_index(index), m_q(q), m_rig(q.variant, &m_clock) {}

    // Plays the sequence; returns the first finding ("" when none).
    std::string Play() {
        if (!m_img.WriteTo(m_rig.dir)) return "rig: images not written";
        if (Upgrader()) {
            WriteBytes(m_rig.Path("upgrader"), Pattern(3000, 9));
            const PackResult packed =
                WritePackage(ImageSet::PackageIn(m_rig.dir, "upgrader"), m_rig.Path("packaged"));
            if (!packed.bOk) return "rig: " + packed.strError;
            m_rig.Init(m_rig.Path("packaged"));
        } else {
            m_rig.Init();
            if (m_q.oneFile) {
                const std::string merged = m_rig.Path("merged.img");
                if (MakeOneFile(merged, m_rig.dir, "e.nb0", "p.bin", "m.bin") != ONEFILE_OK)
                    return "rig: merged image not made";
                m_rig.Choose(&COrvaneStation::OnOneFileImgOpen, merged);
            } else {
                m_rig.ChooseImages();
            }
            m_rig.Click(IDC_CHECK_EBOOT, m_q.sel.eboot);
            m_rig.Click(IDC_CHECK_PDA, m_q.sel.pda);
            m_rig.Click(IDC_CHECK_PHONE, m_q.sel.phone);
        }

        PhoneSimConfig firstCfg = PhoneFor(0, 5);
        Apply(m_q.fault, firstCfg);
        PhoneSim first(firstCfg);
        if (!first.Start()) return "rig: " + first.Error();
        auto startSecond = [&] {
            if (m_second) return true;
            m_second = std::make_unique<PhoneSim>(PhoneFor(1, 6));
            return m_second->Start();
        };

        if (std::string f = FirstRun(first, startSecond); !f.empty()) return f;
        if (m_closed) return "";
        first.Stop(3000);
        if (m_secondDropped) {
            // ALL RESET closed the link of the second phone waiting for Start:
            // the window shows no phone, and the operator connects it again.
            m_second->Stop(3000);
            m_second.reset();
        }
        if (!startSecond()) return "rig: " + m_second->Error();
        return SecondRun(*m_second);
    }

private:
    bool Upgrader() const { return m_q.variant == Variant::Upgrader; }
    Selection Sel() const { return Upgrader() ? Selection{} : m_q.sel; }

    PhoneSimConfig PhoneFor(unsigned index, int com) {
        const Selection s = Sel();
        PhoneSimConfig cfg = m_img.Phone(m_rig.busDir, s.eboot, s.pda, s.phone);
        cfg.interfaceIndex = index;
        cfg.comPort = com;
        cfg.portDelayMs = 0;
        cfg.completeLingerMs = 300;
        // What follows EBOOT is known from the selection: no grace to wait out.
        cfg.nextAfterEboot = s.pda ? NextAfterEboot::Os : NextAfterEboot::Phone;
        return cfg;
    }

    // Runs the station's loop in slices until `done`; while the station waits
    // for a port that is not on the bus, virtual time passes a second a slice.
    bool Run(const std::function<bool()>& done, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::uint64_t waited = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (m_rig.loop.RunUntil(done, 5)) return true;
            if (m_rig.station->IsAwaitingPort(0) && waited < kPortPatienceMs &&
                !PortPresent()) {
                m_clock.Advance(1000);
                waited += 1000;
            }
            m_rig.station->Tick();
        }
        return done();
    }
    bool PortPresent() const {
        return std::filesystem::exists(m_rig.busDir + "/ports/COM5") ||
               std::filesystem::exists(m_rig.busDir + "/ports/COM6");
    }
    bool Offered() const {
        const bool enabled = m_rig.view.Enabled(IDC_START_DOWNLOAD);
        return enabled && (!Upgrader() || m_rig.view.caption == "The device is ready to be downloaded.");
    }
    bool Idle() const { return !m_rig.station->DownloadInProgress(); }
    std::size_t Completions() const {
        return static_cast<std::size_t>(
            std::count(m_rig.view.boxes.begin(), m_rig.view.boxes.end(), std::string(COMPLETED)));
    }

    std::string Finding(const std::string& rule, const std::string& detail) const {
        std::ostringstream s;
        s << "sequence " << m_index << " (" << m_q.Describe() << "): " << rule << ": " << detail
          << "\n  caption: " << m_rig.view.caption << "\n  log tail: "
          << m_rig.view.log.substr(m_rig.view.log.size() > 400 ? m_rig.view.log.size() - 400 : 0);
        return s.str();
    }

    bool ResetPointReached(const PhoneSim& phone) const {
        const PhoneSimReport r = phone.Report();
        switch (m_q.reset) {
            case Reset::None: return false;
            case Reset::InEboot: return r.eboot.packets >= 2;
            case Reset::InOs: return r.os.packets >= 3;
            case Reset::InModem: return r.portOpened;
        }
        return false;
    }

    // The label turned red and the log window was given `text`, since the given points.
    bool SaidSince(std::size_t colours, std::size_t logs, const std::string& text) const {
        const auto& c = m_rig.view.colours;
        const bool red = Upgrader() ||
                         std::find(c.begin() + static_cast<long>(colours), c.end(), SLOT_RED) != c.end();
        return red && m_rig.view.logHistory.find(text, logs) != std::string::npos;
    }

    std::string FirstRun(PhoneSim& phone, const std::function<bool()>& startSecond) {
        if (!Run([&] { return Offered(); }, kArrivalBoundMs))
            return Finding("next phone not offered", "the first phone's arrival offered no Start");
        const std::size_t before = Completions();
        const std::size_t coloursAtStart = m_rig.view.colours.size();
        const std::size_t logsAtStart = m_rig.view.logHistory.size();
        m_rig.station->OnStartDownload();

        bool resetDone = false;
        bool resetInRun = false;
        PhoneSimReport afterReset;
        std::size_t coloursAtReset = 0, logsAtReset = 0;
        bool secondStarted = false;
        const bool ok = Run(
            [&] {
                if (m_q.secondEarly && !secondStarted && phone.Report().os.packets >= 2) {
                    secondStarted = true;
                    startSecond();
                }
                if (!resetDone && m_q.close && ResetPointReached(phone)) {
                    resetDone = true;
                    m_rig.Close();
                    m_closed = true;
                    afterReset = phone.Report();
                    return true;
                }
                if (!resetDone && ResetPointReached(phone)) {
                    resetDone = true;
                    resetInRun = m_rig.station->DownloadInProgress();
                    m_secondDropped = m_second && m_second->Report().helloAnswered &&
                                      !WrittenAtAll(m_second->Report());
                    coloursAtReset = m_rig.view.colours.size();
                    logsAtReset = m_rig.view.logHistory.size();
                    m_rig.station->OnAllReset();
                    // The run has ended and its worker is joined: from here the
                    // phone may read only what was already on its link.
                    afterReset = phone.Report();
                }
                // A phone whose port never comes waits for it for ever: the
                // station's end of the run is what counts. Without the modem
                // image there is no hand-over, and the phone's end counts.
                // A phone left connected after ALL RESET may be offered again.
                return (phone.Wait(0) || (m_q.fault == Fault::PortNeverComes && Sel().phone) ||
                        (resetDone && Offered())) &&
                       Idle();
            },
            kRunBoundMs);
        if (m_closed) return JudgeClosed(phone, afterReset, before);
        m_rig.loop.Pump();  // what the run's end posted is drawn before it is judged
        // A run that ended just before ALL RESET draws its box while the phone
        // may not yet have seen its port closed: the phone's own report of that
        // run is awaited before the box is judged against it.
        if (Completions() > before) Run([&] { return !phone.Report().ending.empty(); }, kArrivalBoundMs);
        const PhoneSimReport r = phone.Report();
        if (!ok) {
            return Finding(resetDone ? "ALL RESET did not end the run" : "run did not end within its bounds",
                           "phone " + r.Summary() + (m_rig.station->IsAwaitingPort(0) ? ", slot awaits a port" : ""));
        }
        // Until ALL RESET has ended the run the worker may still write (a slow
        // build writes more then); once it returned, one packet may still be on
        // the link; more is a phone written on behind a cleared window.
        if (resetDone && Packets(r) > Packets(afterReset) + 1)
            return Finding("phone written on after ALL RESET",
                           std::to_string(Packets(r) - Packets(afterReset)) + " packets after it; " + r.Summary());
        // Said where the operator looks: the log, and the label red (before a
        // phone left connected may be offered again).
        if (resetInRun && !SaidSince(coloursAtReset, logsAtReset, "ALL RESET: the download was stopped."))
            return Finding("ALL RESET ended the run unsaid", r.Summary());
        if (m_q.fault == Fault::PortNeverComes && !resetDone && r.handedOver &&
            !SaidSince(coloursAtStart, logsAtStart, "modem port never came"))
            return Finding("a port that never came is not said", r.Summary());
        if (!r.errors.empty() || !r.violations.empty())
            return Finding("phone saw a wrong host", r.Summary());
        const std::size_t shown = Completions() - before;
        if (shown > 1) return Finding("completion shown twice", r.Summary());
        // A phone left connected after ALL RESET may have begun a run of its
        // own since: the box is true when one of its runs verified everything.
        if (shown == 1 && !AnyVerifiedAll(phone.Reports(), Sel())) {
            std::string runs;
            for (const PhoneSimReport& each : phone.Reports()) runs += "\n  " + each.Summary();
            return Finding("\"Download completed!!\" for a phone not written whole", runs);
        }
        if (m_q.fault == Fault::None && !resetDone && !VerifiedAll(r, Sel()))
            return Finding("a clean phone was not written whole", r.Summary());
        return "";
    }

    // The window closed mid-run: the phone is written no further (one packet
    // may still be on its link) and no completion is shown.
    std::string JudgeClosed(PhoneSim& phone, const PhoneSimReport& atClose, std::size_t before) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kAfterCloseMs));
        const PhoneSimReport r = phone.Report();
        if (Packets(r) > Packets(atClose) + 1)
            return Finding("phone written on after the window closed",
                           std::to_string(Packets(r) - Packets(atClose)) + " packets after it; " + r.Summary());
        if (Completions() > before && !AnyVerifiedAll(phone.Reports(), Sel()))
            return Finding("\"Download completed!!\" for a phone not written whole", r.Summary());
        if (!r.errors.empty() || !r.violations.empty()) return Finding("phone saw a wrong host", r.Summary());
        return "";
    }

    std::string SecondRun(PhoneSim& phone) {
        if (!Run([&] { return Offered(); }, kArrivalBoundMs))
            return Finding("next phone not offered", "after the first run the second phone got no Start");
        if (WrittenAtAll(phone.Report()))
            return Finding("phone written without a Start", phone.Report().Summary());
        const std::size_t before = Completions();
        m_rig.station->OnStartDownload();
        if (!Run([&] { return phone.Wait(0) && Idle() && Completions() > before; }, kRunBoundMs))
            return Finding("the second phone's run did not complete", phone.Report().Summary());
        const PhoneSimReport r = phone.Report();
        if (!VerifiedAll(r, Sel()))
            return Finding("\"Download completed!!\" for a phone not written whole", r.Summary());
        return "";
    }

    unsigned m_index;
    Sequence m_q;
    bool m_closed = false;
    bool m_secondDropped = false;  // by ALL RESET while it waited for Start
    Images m_img;
    PacedClock m_clock;
    StationRig m_rig;
    std::unique_ptr<PhoneSim> m_second;  // goes before the rig's bus
};

unsigned FromEnv(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    return v && *v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

TEST(StationAdversary, NoFindingOverSeededSequences) {
    // The boot loader's reads keep the real clock: a silent phone is given up quickly.
    ScopedEnv readLimit("ORVANE_READ_LIMIT_MS", "1000");
    ScopedEnv flashWait("ORVANE_FLASH_WAIT_MS", "1000");
    const unsigned seed = FromEnv("ORVANE_ADVERSARY_SEED", kSeed);
    const unsigned count = FromEnv("ORVANE_ADVERSARY_SEQUENCES", kSequences);
    // Replays from a sequence of a long run: the ones before it are drawn, not played.
    const unsigned first = FromEnv("ORVANE_ADVERSARY_FIRST", 0);
    std::mt19937 rng(seed);
    const auto started = std::chrono::steady_clock::now();
    unsigned findings = 0;
    for (unsigned i = 0; i < count; ++i) {
        const Sequence q = Draw(rng);
        if (i < first) continue;
        const std::string finding = Adversary(i, q).Play();
        if (!finding.empty()) {
            ++findings;
            ADD_FAILURE() << finding;
        }
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("adversary: seed %u, %u sequences in %.1f s, %u findings\n", seed, count, s, findings);
}

}  // namespace
