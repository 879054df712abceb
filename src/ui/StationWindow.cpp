#include "ui/StationWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>

#include "devices/DeviceBus.h"
#include "engine/Messages.h"
#include "ledger/LedgerLines.h"
#include "ledger/ResultRows.h"
#include "platform/Clock.h"
#include "platform/InstanceLock.h"
#include "platform/RaiseRequest.h"
#include "platform/Trace.h"
#include "platform/UserFolders.h"
#include "ledger/ResultsReader.h"
#include "station/PhoneSelection.h"
#include "ui/ColorRef.h"
#include "ui/ColorStaticST.h"
#include "ui/Contrast.h"
#include "ui/DesktopNotification.h"
#include "ui/SelectionCommands.h"
#include "ui/StationLayout.h"
#include "ui/TextProgressCtrl.h"

namespace {
const char kArmedText[] =
    "The station is armed: every phone is written with the images and options chosen at "
    "Start. Stop the station to change them.";
const char kNoImageText[] = "Choose the images to write first (Step 1).";
const char kStartText[] = "Start Download";
const char kStopText[] = "Stop";
const char kResultsName[] = "results.jsonl";
const char kLogsName[] = "logs";
const char kPortsName[] = "ports.ini";

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

std::unique_ptr<COrvaneDlg> StationDlg(std::unique_ptr<COrvaneDlg> dlg) {
    return dlg ? std::move(dlg) : std::make_unique<COrvaneDlg>(Variant::Downloader, StationDialog());
}
}  // namespace

COrvaneStationWindow::COrvaneStationWindow(IDeviceBus& bus, IClock& clock,
                                           std::unique_ptr<COrvaneDlg> dlg)
    : m_bus(bus),
      m_clock(clock),
      m_pDlg(StationDlg(std::move(dlg))),
      m_view(*m_pDlg),
      m_rows([this](const std::string& usbPath) { return m_labels.LabelOf(usbPath); }) {
    m_pSelection = std::make_unique<COrvaneStation>(Variant::Downloader, m_view, m_loop,
                                                    m_noDevices, clock);
    m_pDlg->SetCommandRoute([this](int id) { RouteCommand(id); });
    m_pDlg->SetCloseRoute([this](CloseReason reason) { OnEnd(reason); });
    m_pDlg->SetWritingQuery([this] { return InFlight() > 0; });
    m_tick.setInterval(CMultiStation::TICK_MS);
    QObject::connect(&m_tick, &QTimer::timeout, this, [this] { OnTick(); });
}

COrvaneStationWindow::~COrvaneStationWindow() {
    m_tick.stop();
    m_bClosed = true;
    // The phones still written are stopped while the window they report to is whole.
    Retire();
    FinishFleet();
    m_pSignalNotifier.reset();
    m_pRaiseNotifier.reset();
    m_pBusNotifier.reset();
    m_pSelection.reset();
    m_pDlg.reset();
}

void COrvaneStationWindow::Note(const std::string& line) {
    m_pDlg->AppendLog("orvane: " + line + "\r\n");
}

void COrvaneStationWindow::DrainOnSignals() {
    m_pSignals = std::make_unique<CInterruptWatch>();
    if (m_pSignals->Fd() < 0) return;
    m_pSignalNotifier = std::make_unique<QSocketNotifier>(m_pSignals->Fd(), QSocketNotifier::Read);
    QObject::connect(m_pSignalNotifier.get(), &QSocketNotifier::activated, this,
                     [this] { OnSignal(); });
}

std::string COrvaneStationWindow::ResultsPath() const {
    return m_strStateFolder.empty() ? std::string() : m_strStateFolder + "/" + kResultsName;
}

std::string COrvaneStationWindow::LogsFolder() const {
    return m_strStateFolder.empty() ? std::string() : m_strStateFolder + "/" + kLogsName;
}

bool COrvaneStationWindow::Start(const StationStartArgs& start) {
    m_pDlg->OnInitDialog();
    m_pSelection->OnInitDialog("/proc/self/exe");
    for (const std::string& notice : m_notices) Note(notice);
    if (!m_strFleetUrl.empty() && m_strStateFolder.empty())
        Note("the results are not forwarded to the fleet: without a state folder no results "
             "ledger is kept");
    for (int slot = 0; slot < MAX_SLOTS; ++slot) {
        auto* bar = static_cast<CTextProgressCtrl*>(m_pDlg->Control(RowControl(slot, ROW_PROGRESS)));
        COrvaneDlg::SetUpProgress(*bar);
        m_pDlg->ApplyReadableColours(*bar);
        for (RowPart part : {ROW_LABEL, ROW_PROGRESS, ROW_STATUS, ROW_PATH}) {
            m_pDlg->Control(RowControl(slot, part))->installEventFilter(this);
        }
        DrawRow(slot);
    }
    m_pDlg->installEventFilter(this);
    if (!m_strPortsFile.empty() && std::filesystem::exists(m_strPortsFile)) {
        std::string error;
        if (!m_labels.Load(m_strPortsFile, error)) Note("bench labels not read: " + m_strPortsFile + " " + error);
    }
    if (const int fd = WatchRaiseRequests(); fd >= 0) {
        m_pRaiseNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_pRaiseNotifier.get(), &QSocketNotifier::activated, this, [this, fd] {
            if (TakeRaiseRequests(fd)) m_pDlg->BringToFront();
        });
    }
    // The bus is watched for the window's life; while the station is not armed
    // its changes are dropped (a phone present at Start counts as arriving then).
    if (!m_bus.StartWatching()) Note("no device bus can be watched: only phones present at Start are written");
    if (m_bus.PollFd() >= 0) {
        m_pBusNotifier = std::make_unique<QSocketNotifier>(m_bus.PollFd(), QSocketNotifier::Read);
        QObject::connect(m_pBusNotifier.get(), &QSocketNotifier::activated, this,
                         [this] { OnBusReadable(); });
    }
    m_tick.start();
    DrawTotals();
    DrawStartButton();
    if (!start.start) return true;
    if (const std::string refusal = ChooseStartImages(start, *m_pSelection, m_view);
        !refusal.empty()) {
        Note("the station is not armed: " + refusal);
        return false;
    }
    return Arm();
}

int COrvaneStationWindow::Exec() { return m_pDlg->exec(); }

void COrvaneStationWindow::OnBusReadable() {
    if (m_pStation) {
        m_pStation->OnBusReadable();
    } else {
        m_bus.TakeChanges();
    }
}

void COrvaneStationWindow::RouteCommand(int id) {
    if (id == IDC_START_DOWNLOAD) {
        OnStartStop();
    } else if (id == IDC_STATION_RESULTS) {
        ShowResults();
    } else if (IsSelectionCommand(id)) {
        if (Armed()) {
            // A box toggles itself before its click arrives: it is put back.
            if (id == IDC_CHECK_EBOOT || id == IDC_CHECK_PDA || id == IDC_CHECK_PHONE ||
                id == IDC_EFS_CLEAR || id == IDC_BOOT_UPDATE) {
                m_pDlg->SetChecked(id, !m_pDlg->IsChecked(id));
            }
            m_pDlg->ShowMessageBox(kArmedText, kStationTitle, MsgIcon::Information);
            return;
        }
        RouteSelectionCommand(*m_pSelection, id);
        DrawStartButton();
    }
}

void COrvaneStationWindow::SyncWriting() {
    if (m_pLock) m_pLock->SetWriting(Armed());
}

bool COrvaneStationWindow::Arm() {
    if (Armed()) return true;
    const PhoneSelection selection = PhoneSelection::Of(*m_pSelection);
    if (!selection.AnyImage()) {
        m_pDlg->ShowMessageBox(kNoImageText, kStationTitle, MsgIcon::Exclamation);
        return false;
    }
    // Marked before anything is written: a newer copy that is ending this one
    // holds the mark, and then nothing is armed.
    if (m_pLock && !m_pLock->SetWriting(true)) return false;
    const std::uint64_t now = m_clock.NowMs();
    if (m_retired.empty()) m_startMs = now;
    m_pLedger = std::make_unique<CStationLedger>(m_labels, now, std::chrono::system_clock::now());
    if (!m_strStationId.empty()) m_pLedger->Identity().SetStationId(m_strStationId);
    m_bLedgerFailed = false;
    if (!m_strStateFolder.empty()) {
        std::string error;
        const bool kept = MakeFolder(m_strStateFolder, error) &&
                          m_pLedger->OpenResults(ResultsPath(), selection, {}, error) &&
                          m_pLedger->OpenLogs(LogsFolder(), error);
        if (!kept) {
            // A station that keeps no record of its phones is not armed.
            m_pLedger.reset();
            SyncWriting();
            m_pDlg->ShowMessageBox("The phones' records cannot be kept: " + error, kStationTitle,
                                   MsgIcon::Error);
            return false;
        }
        if (!m_strFleetUrl.empty()) m_fleet.Start(m_strFleetUrl, ResultsPath());
        ReportUnfinished(now);
    }
    m_pStation = std::make_unique<CMultiStation>(*m_pSelection, m_loop, m_bus, m_clock, m_options);
    m_pStation->SetRunGuard(m_guard);
    m_pStation->SetRunEventListener([this](const RunEvent& e) { OnRunEvent(e); });
    m_pStation->SetRunBeginHook([this](const StationPhone& phone) {
        // On record before the phone's first byte: a phone still being
        // written when the window dies is found unfinished later.
        if (m_pLedger) SayLedgerFailure(m_pLedger->Begin(phone));
        m_fleet.Poke();
    });
    m_pStation->Start();
    DrawStartButton();
    DrawTotals();
    return true;
}

void COrvaneStationWindow::OnStartStop() {
    if (m_bRetiring) return;
    if (!Armed()) {
        Arm();
        return;
    }
    if (!Draining()) {
        BeginDrain();
        return;
    }
    if (InFlight() == 0) return;
    const int n = InFlight();
    const std::string question = n == 1 ? std::string("1 phone is being written. Stop it now?")
                                        : std::to_string(n) + " phones are being written. Stop them now?";
    if (!(m_stopQuestion ? m_stopQuestion(question) : AskYesNo(question))) return;
    // Retire stops them: what their last events bring through the event loop
    // meanwhile finds the station being retired and leaves it alone.
    Retire();
}

bool COrvaneStationWindow::AskYesNo(const std::string& question) {
    QMessageBox box(QMessageBox::Question, m_pDlg->windowTitle(), FromUtf8(question),
                    QMessageBox::Yes | QMessageBox::No, m_pDlg.get());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void COrvaneStationWindow::BeginDrain() {
    m_pStation->Drain();
    if (m_pStation->Idle()) {
        Retire();
        return;
    }
    DrawStartButton();
}

void COrvaneStationWindow::Retire() {
    if (!m_pStation || m_bRetiring) return;
    m_bRetiring = true;
    m_pStation->Stop(EndCause::Stopped);
    const std::vector<StationPhone>& phones = m_pStation->Phones();
    m_retired.insert(m_retired.end(), phones.begin(), phones.end());
    m_pStation.reset();
    m_pLedger.reset();
    m_bRetiring = false;
    SyncWriting();
    DrawStartButton();
    DrawTotals();
    if (m_bCloseWhenIdle && !m_bClosed) m_pDlg->done(2);
}

void COrvaneStationWindow::SayLedgerFailure(int error) {
    if (error == 0 || m_bLedgerFailed) return;
    m_bLedgerFailed = true;
    Note(std::string("a phone's record could not be written: ") + std::strerror(error));
}

void COrvaneStationWindow::ReportUnfinished(std::uint64_t ms) {
    if (m_bUnfinishedRead) return;
    m_bUnfinishedRead = true;
    const std::vector<ResultRow> runs = ReadUnreportedRuns(ResultsPath());
    for (const ResultRow& run : runs) {
        Note(UnfinishedLine(run));
        SayLedgerFailure(m_pLedger->NoteUnfinished(run.runId, ms));
    }
    if (!runs.empty()) m_fleet.Poke();
}

void COrvaneStationWindow::SayFleetNews() {
    for (const std::string& news : m_fleet.TakeNews()) Note(news);
}

void COrvaneStationWindow::FinishFleet() {
    if (!m_fleet.Active() || m_bFleetFinished) return;
    m_bFleetFinished = true;
    m_fleet.Finish();
    SayFleetNews();
    const std::string backlog = m_fleet.BacklogText();
    Note(backlog);
    Trace("orvane: %s\n", backlog.c_str());
}

void COrvaneStationWindow::OnRunEvent(const RunEvent& e) {
    // Kept before it is shown: an end that was shown has its record.
    if (m_pLedger && m_pStation) {
        const LedgerWriteFailures failed = m_pLedger->Note(e, m_pStation->Phones());
        SayLedgerFailure(failed.results ? failed.results : failed.logs);
        if (e.kind == RunEventKind::End) m_fleet.Poke();
    }
    const int slot = m_rows.Show(e);
    if (slot >= 0) {
        DrawRow(slot);
        if (slot == m_nSelected && e.kind == RunEventKind::Log) m_pDlg->AppendLog(e.text);
        if (slot == m_nSelected && e.kind == RunEventKind::Arrival && e.device == RunDevice::Interface)
            m_pDlg->ReplaceLog(m_rows.Row(slot).log);
    }
    if (e.kind != RunEventKind::End) return;
    DrawTotals();
    if (e.outcome != RunOutcome::Completed && e.slot >= 0) OnPhoneFailed(e);
    // The last phone of a drain: the station ends once its events are delivered.
    if (m_pStation && m_pStation->Draining() && m_pStation->Idle())
        m_loop.PostTask([this] {
            if (m_pStation && m_pStation->Draining() && m_pStation->Idle()) Retire();
        });
    else
        DrawStartButton();
}

void COrvaneStationWindow::OnPhoneFailed(const RunEvent& e) {
    if (m_pDlg->isActiveWindow()) return;
    const std::string summary =
        m_rows.LabelText(e.slot) + ": " + OutcomeWords(e.outcome) + ": " + CauseWords(e.cause);
    if (m_failureAlert) {
        m_failureAlert(summary, e.text);
        return;
    }
    QApplication::alert(m_pDlg.get());
    ShowDesktopNotification(m_pDlg->windowTitle(), QStringLiteral("orvane"), FromUtf8(summary),
                            FromUtf8(e.text));
}

void COrvaneStationWindow::OnTick() {
    // Stopping a station delivers its last events through Qt's event loop,
    // which may come back here: a station being stopped is left alone.
    if (m_pStation && !m_bRetiring) m_pStation->Tick();
    // The forwarder's thread never touches the window: its news is taken here.
    SayFleetNews();
    DrawTotals();
}

void COrvaneStationWindow::OnSignal() {
    m_pSignals->Clear();
    m_bCloseWhenIdle = true;
    if (!Armed()) {
        m_pDlg->done(2);
        return;
    }
    if (!Draining()) BeginDrain();
}

void COrvaneStationWindow::OnEnd(CloseReason reason) {
    m_bClosed = true;
    m_tick.stop();
    // Whatever is still written is stopped (the user said so, or a drain ended).
    if (m_pStation) Retire();
    FinishFleet();
    if (reason == CloseReason::CloseRequest) m_pSelection->OnClose();
    m_pSelection->DestroyWindow();
    m_pBusNotifier.reset();
    m_pSelection->OnDestroy();
}

std::vector<StationPhone> COrvaneStationWindow::Phones() const {
    std::vector<StationPhone> phones = m_retired;
    if (m_pStation) phones.insert(phones.end(), m_pStation->Phones().begin(), m_pStation->Phones().end());
    return phones;
}

std::uint64_t COrvaneStationWindow::ElapsedMs() {
    if (m_retired.empty() && !m_pStation) return 0;
    const std::uint64_t now = m_clock.NowMs();
    return now > m_startMs ? now - m_startMs : 0;
}

StationTotals COrvaneStationWindow::Totals() { return StationTotals::Of(Phones(), ElapsedMs()); }

std::string COrvaneStationWindow::TotalsLineText() const {
    auto* label = qobject_cast<QLabel*>(m_pDlg->Control(IDC_STATION_TOTALS));
    return label ? label->text().toStdString() : std::string();
}

std::string COrvaneStationWindow::StartButtonText() const {
    auto* button = qobject_cast<QAbstractButton*>(m_pDlg->Control(IDC_START_DOWNLOAD));
    return button ? button->text().toStdString() : std::string();
}

std::string COrvaneStationWindow::RowStatusText(int slot) const {
    auto* label = qobject_cast<QLabel*>(m_pDlg->Control(RowControl(slot, ROW_STATUS)));
    return label ? label->text().toStdString() : std::string();
}

std::string COrvaneStationWindow::RowLabelText(int slot) const {
    auto* label = qobject_cast<QLabel*>(m_pDlg->Control(RowControl(slot, ROW_LABEL)));
    return label ? label->text().toStdString() : std::string();
}

void COrvaneStationWindow::DrawRow(int slot) {
    const StationRow& row = m_rows.Row(slot);
    auto* label = static_cast<CColorStaticST*>(m_pDlg->Control(RowControl(slot, ROW_LABEL)));
    label->setText(FromUtf8(m_rows.LabelText(slot)));
    label->SetBkColor(FromColorRef(row.colour));
    label->SetTextColor(ReadableOn(m_pDlg->palette().color(QPalette::ToolTipText), label->GetBkColor()));
    auto* bar = static_cast<CTextProgressCtrl*>(m_pDlg->Control(RowControl(slot, ROW_PROGRESS)));
    bar->SetWindowText(FromUtf8(m_rows.ProgressText(slot)));
    bar->SetPos(row.percent);
    auto* status = static_cast<QLabel*>(m_pDlg->Control(RowControl(slot, ROW_STATUS)));
    status->setText(FromUtf8(m_rows.StatusText(slot)));
    // A long cause may not fit its column: it is shown whole on hovering.
    status->setToolTip(status->text());
    QFont font = status->font();
    font.setBold(slot == m_nSelected);
    status->setFont(font);
    auto* path = static_cast<QLabel*>(m_pDlg->Control(RowControl(slot, ROW_PATH)));
    path->setText(FromUtf8(row.usbPath));
}

void COrvaneStationWindow::DrawTotals() {
    auto* label = qobject_cast<QLabel*>(m_pDlg->Control(IDC_STATION_TOTALS));
    if (!label) return;
    // The fleet's backlog, as the terminal's totals line says it.
    const std::string fleet = m_fleet.Active() ? "  " + m_fleet.BacklogText() : std::string();
    label->setText(FromUtf8(Totals().Text() + fleet));
}

void COrvaneStationWindow::DrawStartButton() {
    auto* button = qobject_cast<QAbstractButton*>(m_pDlg->Control(IDC_START_DOWNLOAD));
    if (!button) return;
    if (!Armed()) {
        button->setText(QString::fromUtf8(kStartText));
    } else if (!Draining()) {
        button->setText(QString::fromUtf8(kStopText));
    } else {
        button->setText(QStringLiteral("Stopping\u2026 %1 in flight").arg(InFlight()));
    }
    button->setEnabled(true);
}

void COrvaneStationWindow::SelectRow(int slot) {
    const int before = m_nSelected;
    m_nSelected = slot;
    if (before >= 0) DrawRow(before);
    if (slot < 0) return;
    DrawRow(slot);
    m_pDlg->ReplaceLog(m_rows.Row(slot).log);
}

bool COrvaneStationWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pDlg.get()) {
        if (event->type() == QEvent::PaletteChange) {
            for (int slot = 0; slot < MAX_SLOTS; ++slot) {
                m_pDlg->ApplyReadableColours(
                    *static_cast<CTextProgressCtrl*>(m_pDlg->Control(RowControl(slot, ROW_PROGRESS))));
                DrawRow(slot);
            }
        }
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress) return false;
    for (int slot = 0; slot < MAX_SLOTS; ++slot) {
        for (RowPart part : {ROW_LABEL, ROW_PROGRESS, ROW_STATUS, ROW_PATH}) {
            if (watched == m_pDlg->Control(RowControl(slot, part))) {
                SelectRow(slot);
                return false;
            }
        }
    }
    return false;
}

std::string COrvaneStationWindow::ResultsText() const {
    const std::string path = ResultsPath();
    if (path.empty() || !std::filesystem::exists(path)) return "No phone has been written into the results yet.\n";
    ResultTotals totals;
    int unreadable = 0;
    std::string error;
    if (!ReadResultsFile(path, [&](const ResultRow& row) { totals.Add(row); }, unreadable, error))
        return path + ": " + error + "\n";
    std::string text = TotalsText(totals);
    if (unreadable > 0)
        text += std::to_string(unreadable) + (unreadable == 1 ? " line" : " lines") +
                " skipped: not a results line\n";
    return text;
}

void COrvaneStationWindow::ShowResults() {
    QDialog dialog(m_pDlg.get());
    dialog.setWindowTitle(QStringLiteral("Results \u2013 %1").arg(FromUtf8(ResultsPath())));
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new QPlainTextEdit(&dialog);
    box->setReadOnly(true);
    box->setPlainText(FromUtf8(ResultsText()));
    box->setMinimumSize(420, 320);
    layout->addWidget(box);
    dialog.exec();
}
