#pragma once
// One program's main window with its behaviour: the dialog, the station that
// drives it, the message loop on Qt's event loop and the device bus watched by
// a socket notifier. Clicks go to the station's handlers; the three ways of
// closing go to its close sequence.
#include <QSocketNotifier>
#include <memory>
#include <string>

#include "station/Station.h"
#include "ui/OrvaneDlg.h"
#include "ui/QtMessageLoop.h"

class IClock;
class IDeviceBus;

class COrvaneWindow {
public:
    // `dlg` lets a caller supply a dialog of its own (built for `variant`).
    COrvaneWindow(Variant variant, IDeviceBus& bus, IClock& clock,
                  std::unique_ptr<COrvaneDlg> dlg = nullptr);
    ~COrvaneWindow();

    // Start-up of the dialog and of the station; the user upgrader loads its
    // package from `packagePath`.
    void Start(const std::string& packagePath = "/proc/self/exe");
    // Runs the dialog modally until it closes.
    int Exec();

    COrvaneDlg& Dlg() { return *m_pDlg; }
    COrvaneStation& Station() { return *m_pStation; }
    QtMessageLoop& Loop() { return m_loop; }

private:
    void RouteCommand(int controlId);
    void OnEnd(CloseReason reason);

    IDeviceBus& m_bus;
    QtMessageLoop m_loop;
    std::unique_ptr<COrvaneDlg> m_pDlg;
    std::unique_ptr<COrvaneStation> m_pStation;
    std::unique_ptr<QSocketNotifier> m_pBusNotifier;
};
