#include "ui/OrvaneWindow.h"

#include "platform/DeviceBus.h"

COrvaneWindow::COrvaneWindow(Variant variant, IDeviceBus& bus, IClock& clock,
                             std::unique_ptr<COrvaneDlg> dlg)
    : m_bus(bus), m_pDlg(dlg ? std::move(dlg) : std::make_unique<COrvaneDlg>(variant)) {
    m_pStation = std::make_unique<COrvaneStation>(variant, *m_pDlg, m_loop, bus, clock);
    m_pDlg->SetCommandRoute([this](int id) { RouteCommand(id); });
    m_pDlg->SetCloseRoute([this](CloseReason reason) { OnEnd(reason); });
}

COrvaneWindow::~COrvaneWindow() {
    m_pBusNotifier.reset();
    m_pStation.reset();
    m_pDlg.reset();
}

void COrvaneWindow::Start(const std::string& packagePath) {
    m_pDlg->OnInitDialog();
    m_pStation->OnInitDialog(packagePath);
    if (m_bus.PollFd() >= 0) {
        m_pBusNotifier = std::make_unique<QSocketNotifier>(m_bus.PollFd(), QSocketNotifier::Read);
        QObject::connect(m_pBusNotifier.get(), &QSocketNotifier::activated, m_pDlg.get(),
                         [this] { m_pStation->OnBusReadable(); });
    }
}

int COrvaneWindow::Exec() { return m_pDlg->exec(); }

void COrvaneWindow::RouteCommand(int id) {
    COrvaneStation& s = *m_pStation;
    switch (id) {
        case IDC_EBOOT_BUTTON:
            s.OnEbootImage();
            break;
        case IDC_PDA_BUTTON:
            s.OnPdaImage();
            break;
        case IDC_PHONE_BUTTON:
            s.OnPhoneImage();
            break;
        case IDC_NAND_CHECK:
            s.OnNandCheck();
            break;
        case IDC_ONEFILE_MERGY:
            s.OnOneFileMergy();
            break;
        case IDC_STOVRA_MERGY:
            s.OnStovraMergy();
            break;
        case IDC_ALL_RESET:
            s.OnAllReset();
            break;
        case IDC_START_DOWNLOAD:
            s.OnStartDownload();
            break;
        case IDC_ONEFILE_OPEN:
            s.OnOneFileImgOpen();
            break;
        case IDC_START_SELECTED:
            s.OnStartSelected();
            break;
        case IDC_CHECK_EBOOT:
        case IDC_CHECK_PDA:
        case IDC_CHECK_PHONE:
        case IDC_EFS_CLEAR:
        case IDC_BOOT_UPDATE:
            s.OnCheckBoxClicked(id);
            break;
        default:
            break;
    }
}

void COrvaneWindow::OnEnd(CloseReason reason) {
    // The close request also cancels the device events and destroys the
    // downloaders first; every way then detaches, pauses and destroys what is left.
    if (reason == CloseReason::CloseRequest) m_pStation->OnClose();
    m_pStation->DestroyWindow();
    m_pBusNotifier.reset();
    m_pStation->OnDestroy();
}
