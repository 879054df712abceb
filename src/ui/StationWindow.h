#pragma once
// The station window of the engineering downloader (`orvane --station`): Steps
// 1 and 2 choose the images and options as in the single window; Step 3 shows
// eight slot rows, one per phone written at once by a CMultiStation, with the
// totals above them and the selected row's phone log below.
//
// Start arms the station: every phone that arrives is written with the
// selection as it was at Start, which cannot change while armed. Stop takes no
// new phone and lets the phones in flight finish; Stop again, or closing the
// window, while phones are written asks first. Every phone is kept in the
// results ledger and its log in the phone logs of the state folder; with a
// fleet, the ledger is forwarded to its database as the terminal station
// forwards it. The first arming says the runs an earlier station left begun
// and never ended. SIGTERM (and Ctrl-C) drains as Stop does, then closes the
// window.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/EmptyDeviceBus.h"
#include "ledger/BenchLabels.h"
#include "ledger/StationFleet.h"
#include "ledger/StationLedger.h"
#include "platform/InterruptWatch.h"
#include "platform/RunGuard.h"
#include "station/MultiStation.h"
#include "station/Station.h"
#include "station/StationRows.h"
#include "ui/OrvaneDlg.h"
#include "ui/QtMessageLoop.h"
#include "ui/SelectionView.h"
#include "ui/StationStart.h"

class IClock;
class IDeviceBus;
class InstanceLock;

class COrvaneStationWindow : public QObject {
public:
    // `dlg` lets a caller supply a dialog of its own, built on StationDialog().
    COrvaneStationWindow(IDeviceBus& bus, IClock& clock, std::unique_ptr<COrvaneDlg> dlg = nullptr);
    ~COrvaneStationWindow() override;

    // Before Start: the lock of this copy (marked writing while armed), the
    // run guard of every phone, the state folder that holds the results ledger
    // and the phone logs ("" keeps none), the bench labels' file, the bound of
    // the wait for a phone's port, lines for the log at start-up.
    void SetInstanceLock(InstanceLock* lock) { m_pLock = lock; }
    void SetRunGuard(std::shared_ptr<IRunGuard> guard) { m_guard = std::move(guard); }
    void SetStateFolder(std::string folder) { m_strStateFolder = std::move(folder); }
    void SetPortsFile(std::string path) { m_strPortsFile = std::move(path); }
    void SetPortWaitMs(std::uint64_t ms) { m_options.portWaitMs = ms; }
    void SetStartNotices(std::vector<std::string> notices) { m_notices = std::move(notices); }
    // The fleet's database the results ledger is forwarded to (a URL checked
    // with CStationFleet::UrlError; "" forwards nothing), and the station's id
    // on every record ("" keeps the host name).
    void SetFleet(std::string url) { m_strFleetUrl = std::move(url); }
    void SetStationId(std::string id) { m_strStationId = std::move(id); }
    // SIGTERM and Ctrl-C drain the station, then close the window.
    void DrainOnSignals();

    // Start-up of the dialog and the selection; with `start.start`, chooses
    // its images and arms the station (false when it could not: said in the log).
    bool Start(const StationStartArgs& start = {});
    int Exec();
    // A line for the user from below the window, shown in the log.
    void Note(const std::string& line);

    COrvaneDlg& Dlg() { return *m_pDlg; }
    COrvaneStation& Selection() { return *m_pSelection; }
    CSelectionView& SelectionView() { return m_view; }
    const CStationRows& Rows() const { return m_rows; }
    QtMessageLoop& Loop() { return m_loop; }

    bool Armed() const { return m_pStation != nullptr; }
    bool Draining() const { return m_pStation && m_pStation->Draining(); }
    // Phones being written now.
    int InFlight() const { return m_pStation ? m_pStation->Busy() : 0; }
    // Every phone of this window's life, in the order they arrived.
    std::vector<StationPhone> Phones() const;
    StationTotals Totals();
    // The row whose phone's log the log box shows (-1: none).
    int SelectedRow() const { return m_nSelected; }
    void SelectRow(int slot);
    // The texts shown now.
    std::string StartButtonText() const;
    std::string RowStatusText(int slot) const;
    std::string RowLabelText(int slot) const;
    std::string TotalsLineText() const;
    std::string ResultsPath() const;
    std::string LogsFolder() const;
    // The fleet's forwarding (active once the first arming opened the ledger).
    const CStationFleet& Fleet() const { return m_fleet; }

    // Start: arms (false, said in a box, when it cannot); Stop while armed.
    bool Arm();
    void OnStartStop();
    // "Results…": the totals of this window's results ledger, in a window.
    void ShowResults();
    std::string ResultsText() const;
    // Asks before Stop ends the phones in flight ("N phones are being written.
    // Stop them now?"); a box with No as the default unless set.
    void SetStopQuestion(std::function<bool(const std::string&)> ask) { m_stopQuestion = std::move(ask); }
    // Tells of a phone that failed while the window is not active ("A3: failed:
    // block refused", the engine's text); by default the window's alert and a
    // desktop notification.
    void SetFailureAlert(std::function<void(const std::string&, const std::string&)> alert) {
        m_failureAlert = std::move(alert);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RouteCommand(int controlId);
    // A ledger write that failed (an errno; 0: none), said once per arming.
    void SayLedgerFailure(int error);
    // At the first arming: the runs of the ledger an earlier station began
    // and never ended, said in the log and recorded as reported.
    void ReportUnfinished(std::uint64_t ms);
    // The fleet's news, in the log.
    void SayFleetNews();
    // At the end: what the database lacks is sent within the bound, then the
    // backlog is said.
    void FinishFleet();
    void OnRunEvent(const RunEvent& event);
    void OnPhoneFailed(const RunEvent& event);
    bool AskYesNo(const std::string& question);
    void BeginDrain();
    // The armed station has ended: its phones are kept for the totals.
    void Retire();
    void OnEnd(CloseReason reason);
    void OnTick();
    void OnSignal();
    void OnBusReadable();
    void DrawRow(int slot);
    void DrawTotals();
    void DrawStartButton();
    void SyncWriting();
    std::uint64_t ElapsedMs();

    IDeviceBus& m_bus;
    IClock& m_clock;
    QtMessageLoop m_loop;
    std::unique_ptr<COrvaneDlg> m_pDlg;
    CSelectionView m_view;
    CEmptyDeviceBus m_noDevices;  // the selection sees no device: the station watches the bus
    std::unique_ptr<COrvaneStation> m_pSelection;
    CBenchLabels m_labels;
    CStationRows m_rows;
    CMultiStation::Options m_options;
    std::shared_ptr<IRunGuard> m_guard;
    InstanceLock* m_pLock = nullptr;

    std::unique_ptr<CMultiStation> m_pStation;
    std::unique_ptr<CStationLedger> m_pLedger;
    bool m_bLedgerFailed = false;  // said once per arming
    bool m_bUnfinishedRead = false;  // at the first arming that opened the ledger
    CStationFleet m_fleet;
    bool m_bFleetFinished = false;
    std::string m_strFleetUrl;
    std::string m_strStationId;
    std::vector<StationPhone> m_retired;  // the phones of the stations armed before
    bool m_bRetiring = false;
    bool m_bCloseWhenIdle = false;
    bool m_bClosed = false;
    int m_nSelected = -1;
    std::uint64_t m_startMs = 0;  // the first arming

    std::string m_strStateFolder;
    std::string m_strPortsFile;
    std::vector<std::string> m_notices;
    QTimer m_tick;
    std::unique_ptr<QSocketNotifier> m_pBusNotifier;
    std::unique_ptr<QSocketNotifier> m_pRaiseNotifier;
    std::unique_ptr<CInterruptWatch> m_pSignals;
    std::unique_ptr<QSocketNotifier> m_pSignalNotifier;
    std::function<bool(const std::string&)> m_stopQuestion;
    std::function<void(const std::string&, const std::string&)> m_failureAlert;
};
