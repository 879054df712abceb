#pragma once
// One program's main window with its behaviour: the dialog, the station that
// drives it, the message loop on Qt's event loop and the device bus watched by
// a socket notifier. Clicks go to the station's handlers; the three ways of
// closing go to its close sequence, after asking while a phone is being
// written. Around the runs: the instance lock is marked while a phone is being
// written, each started run's log is kept as a file, and a run that ends while
// the window is not active asks for attention and shows a desktop notification.
#include <QSocketNotifier>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "station/Station.h"
#include "ui/OrvaneDlg.h"
#include "ui/QtMessageLoop.h"

class IClock;
class IDeviceBus;
class InstanceLock;

class COrvaneWindow {
public:
    // `dlg` lets a caller supply a dialog of its own (built for `variant`).
    COrvaneWindow(Variant variant, IDeviceBus& bus, IClock& clock,
                  std::unique_ptr<COrvaneDlg> dlg = nullptr);
    ~COrvaneWindow();

    // The lock of this copy, marked while a phone is being written so that a
    // newer copy does not end this one. Set before Start.
    void SetInstanceLock(InstanceLock* lock) { m_pLock = lock; }
    // Where each started run's log is kept ("" keeps none). By default the
    // "runs" folder of the state folder.
    void SetRunLogFolder(std::string folder) { m_strRunLogFolder = std::move(folder); }
    // Lines shown in the log box at start-up (what keeps the program from seeing phones).
    void SetStartNotices(std::vector<std::string> notices) { m_notices = std::move(notices); }
    // A line for the user from below the window (the device bus), shown in the log.
    void Note(const std::string& line);

    // Start-up of the dialog and of the station; the user upgrader loads its
    // package from `packagePath`.
    void Start(const std::string& packagePath = "/proc/self/exe");
    // Runs the dialog modally until it closes.
    int Exec();

    COrvaneDlg& Dlg() { return *m_pDlg; }
    COrvaneStation& Station() { return *m_pStation; }
    QtMessageLoop& Loop() { return m_loop; }
    // Requests from other copies to come to the front, so far.
    int RaiseRequests() const { return m_nRaiseRequests; }
    // The last run log written ("" none).
    const std::string& LastRunLog() const { return m_strLastRunLog; }

private:
    void RouteCommand(int controlId);
    void OnEnd(CloseReason reason);
    // Marks the instance lock as writing while a download is under way. False
    // when it cannot be marked because a newer copy is ending this one.
    bool SyncWriting(bool startPressed = false);
    void OnRunEvent(const RunEvent& event);
    void OnRunEnded(const RunEvent& event);
    // Saves the open run's log into the run-log folder (runs the user started only).
    void KeepRunLog();

    IDeviceBus& m_bus;
    QtMessageLoop m_loop;
    std::unique_ptr<COrvaneDlg> m_pDlg;
    std::unique_ptr<COrvaneStation> m_pStation;
    std::unique_ptr<QSocketNotifier> m_pBusNotifier;
    std::unique_ptr<QSocketNotifier> m_pRaiseNotifier;
    InstanceLock* m_pLock = nullptr;
    // Looks again while writing: a run's worker ends after its last event.
    QTimer m_writingCheck;
    // Drives the station's bounded waits (the hand-over's port).
    QTimer m_tick;
    int m_nRaiseRequests = 0;
    std::vector<std::string> m_notices;

    std::string m_strRunLogFolder;
    std::string m_strRunLog;  // the log pieces of slot 0's open run
    bool m_bRunStarted = false;
    std::string m_strLastRunLog;
};
