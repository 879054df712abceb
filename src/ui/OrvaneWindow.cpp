#include "ui/OrvaneWindow.h"

#include <QApplication>
#include <ctime>

#include "devices/DeviceBus.h"
#include "platform/HostEnv.h"
#include "platform/InstanceLock.h"
#include "platform/RaiseRequest.h"
#include "platform/RunLogArchive.h"
#include "platform/UserFolders.h"
#include "ui/DesktopNotification.h"
#include "ui/SelectionCommands.h"

namespace {
// How often the window looks whether a download is still under way while it
// is marked writing: the worker of a run ends after the run's last event, and
// nothing else reports it. A newer copy started within this time after a run
// ended still finds this one writing.
constexpr int kWritingCheckMs = 500;
// The station's waits are bounded in seconds: looked at twice a second.
constexpr int kTickMs = 500;

// The notification's title line: how the run ended.
QString EndingSummary(const RunEvent& event) {
    if (event.outcome == RunOutcome::Completed) return QStringLiteral("Download completed");
    return QStringLiteral("Download %1: %2")
        .arg(QString::fromStdString(OutcomeWords(event.outcome)),
             QString::fromStdString(CauseWords(event.cause)));
}
}  // namespace

COrvaneWindow::COrvaneWindow(Variant variant, IDeviceBus& bus, IClock& clock,
                             std::unique_ptr<COrvaneDlg> dlg)
    : m_bus(bus), m_pDlg(dlg ? std::move(dlg) : std::make_unique<COrvaneDlg>(variant)) {
    m_pStation = std::make_unique<COrvaneStation>(variant, *m_pDlg, m_loop, bus, clock);
    m_pDlg->SetCommandRoute([this](int id) { RouteCommand(id); });
    m_pDlg->SetCloseRoute([this](CloseReason reason) { OnEnd(reason); });
    m_pDlg->SetWritingQuery([this] { return m_pStation->DownloadInProgress(); });
    m_pStation->SetRunEventListener([this](const RunEvent& event) { OnRunEvent(event); });
    if (const std::string state = StateFolder(HostEnv::Process()); !state.empty())
        m_strRunLogFolder = state + "/runs";
    m_writingCheck.setInterval(kWritingCheckMs);
    QObject::connect(&m_writingCheck, &QTimer::timeout, m_pDlg.get(), [this] { SyncWriting(); });
    m_tick.setInterval(kTickMs);
    QObject::connect(&m_tick, &QTimer::timeout, m_pDlg.get(), [this] { m_pStation->Tick(); });
}

COrvaneWindow::~COrvaneWindow() {
    m_writingCheck.stop();
    m_tick.stop();
    m_pRaiseNotifier.reset();
    m_pBusNotifier.reset();
    m_pStation.reset();
    m_pDlg.reset();
}

void COrvaneWindow::Note(const std::string& line) { m_pDlg->AppendLog("orvane: " + line + "\r\n"); }

void COrvaneWindow::Start(const std::string& packagePath) {
    m_pDlg->OnInitDialog();
    m_pStation->OnInitDialog(packagePath);
    m_tick.start();
    for (const std::string& notice : m_notices) Note(notice);
    if (const int fd = WatchRaiseRequests(); fd >= 0) {
        m_pRaiseNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(m_pRaiseNotifier.get(), &QSocketNotifier::activated, m_pDlg.get(),
                         [this, fd] {
                             if (!TakeRaiseRequests(fd)) return;
                             ++m_nRaiseRequests;
                             m_pDlg->BringToFront();
                         });
    }
    if (m_bus.PollFd() >= 0) {
        m_pBusNotifier = std::make_unique<QSocketNotifier>(m_bus.PollFd(), QSocketNotifier::Read);
        QObject::connect(m_pBusNotifier.get(), &QSocketNotifier::activated, m_pDlg.get(),
                         [this] { m_pStation->OnBusReadable(); });
    }
}

int COrvaneWindow::Exec() { return m_pDlg->exec(); }

bool COrvaneWindow::SyncWriting(bool startPressed) {
    const bool writing = startPressed || m_pStation->DownloadInProgress();
    if (writing) {
        m_writingCheck.start();
    } else {
        m_writingCheck.stop();
    }
    return m_pLock == nullptr || m_pLock->SetWriting(writing);
}

void COrvaneWindow::RouteCommand(int id) {
    COrvaneStation& s = *m_pStation;
    if (id == IDC_START_DOWNLOAD) {
        // Marked before anything starts: a newer copy that is ending this one
        // holds the mark, and then the press starts nothing.
        if (!SyncWriting(true)) return;
        s.OnStartDownload();
        // Looked at again once the start command the press posted has been handled.
        m_loop.PostTask([this] { SyncWriting(); });
        return;
    }
    if (id == IDC_START_SELECTED) {
        s.OnStartSelected();
        return;
    }
    RouteSelectionCommand(s, id);
}

void COrvaneWindow::OnRunEvent(const RunEvent& event) {
    if (event.slot != 0) return;
    switch (event.kind) {
        case RunEventKind::Start:
            m_bRunStarted = true;
            break;
        case RunEventKind::Log:
            m_strRunLog += event.text;
            break;
        case RunEventKind::End:
            OnRunEnded(event);
            break;
        default:
            break;
    }
}

void COrvaneWindow::KeepRunLog() {
    // Only runs the user started are kept: an arrival that opened nothing (a
    // memory stick) would otherwise push the runs out of the archive.
    if (m_bRunStarted && !m_strRunLogFolder.empty()) {
        std::string error;
        m_strLastRunLog = SaveRunLog(m_strRunLogFolder, m_strRunLog, std::time(nullptr), error);
        if (m_strLastRunLog.empty()) m_pDlg->AppendLog("orvane: the run's log was not kept: " + error + "\r\n");
    }
    m_strRunLog.clear();
    m_bRunStarted = false;
}

void COrvaneWindow::OnRunEnded(const RunEvent& event) {
    // The run ended on its own: a stop question still open is out of date.
    m_pDlg->DropStopQuestion();
    const bool started = m_bRunStarted;
    KeepRunLog();
    SyncWriting();
    if (!started || m_pDlg->isActiveWindow()) return;
    QApplication::alert(m_pDlg.get());
    const bool engineering = m_pDlg->GetVariant() == Variant::Downloader;
    // The icon names the desktop entries install.
    const QString icon = engineering ? QStringLiteral("orvane") : QStringLiteral("ktr-z35q-upgrader");
    ShowDesktopNotification(m_pDlg->windowTitle(), icon,
                            EndingSummary(event), QString::fromStdString(event.text));
}

void COrvaneWindow::OnEnd(CloseReason reason) {
    // The close request also cancels the device events and destroys the
    // downloaders first; every way then detaches, pauses and destroys what is left.
    if (reason == CloseReason::CloseRequest) m_pStation->OnClose();
    m_pStation->DestroyWindow();
    // A run stopped by the close keeps its log too (its end is not delivered
    // any more once the window has gone).
    if (m_bRunStarted) {
        m_strRunLog += "orvane: stopped: the window was closed\r\n";
        KeepRunLog();
    }
    m_tick.stop();
    m_pBusNotifier.reset();
    m_pStation->OnDestroy();
}
