// Image selection: the EBOOT, PDA and PHONE buttons, the one-file merged image,
// the flash-store merge and the upgrader's embedded package.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "image/FileIo.h"
#include "image/Package.h"
#include "station/Station.h"
#include "station/StationMessageBox.h"

namespace {
constexpr char SELECT_CORRECT_TEXT[] = "Select the Correct Image File!";
constexpr char CANNOT_OPEN_TEXT[] = "Can not open file!!";
constexpr char BINARY_TITLE[] = "[Binary File]\r\n";
constexpr char UNSUPPORTED_TEXT[] = "This file is Unsupported format !!";
constexpr char EBOOT_FILTER[] = "Eboot ROM Image (*.nb0)|*.nb0|";
constexpr char PDA_FILTER[] = "PDA ROM Image (*.bin)|*.bin|";
constexpr char PHONE_FILTER[] = "Phone Binary (*.bin)|*.BIN|";
constexpr char ONEFILE_FILTER[] = "One File Mergy Image (*.img)|*.img|";
// A PHONE image larger than this is refused at selection.
constexpr long long PHONE_SIZE_LIMIT = 20000000;
// The formats carry 32-bit lengths.
constexpr long long IMAGE_SIZE_LIMIT = 0xFFFFFFFFLL;

// "size:%d bytes\r\n" and "updated:%y/%m/%d-%H:%M:%S\r\n" of a file's status.
std::string SizeAndTimeLines(long long size, time_t modified) {
    char line[128];
    std::string text;
    std::snprintf(line, sizeof line, "size:%lld bytes\r\n", size);
    text += line;
    struct tm local {};
    localtime_r(&modified, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d-%02d:%02d:%02d", local.tm_year % 100,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    std::snprintf(line, sizeof line, "updated:%s\r\n", stamp);
    text += line;
    return text;
}

bool EndsWithBin(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".bin") == 0;
}
}  // namespace

void COrvaneStation::RefuseImage(std::string& info, int checkBox) {
    info = SELECT_CORRECT_TEXT;
    SetChecked(checkBox, false);
    m_view.EnableControl(checkBox, false);
}

void COrvaneStation::OnEbootImage() { OnAppImage(AppImage::Eboot); }
void COrvaneStation::OnPdaImage() { OnAppImage(AppImage::Pda); }

void COrvaneStation::OnAppImage(AppImage which) {
    const bool eboot = which == AppImage::Eboot;
    std::string& info = eboot ? m_strEbootInfo : m_strPdaInfo;
    std::string& path = eboot ? m_strEbootPath : m_strPdaPath;
    const int box = eboot ? IDC_CHECK_EBOOT : IDC_CHECK_PDA;

    UpdateData(true);
    const auto chosen = m_view.OpenFileDialog("", eboot ? EBOOT_FILTER : PDA_FILTER);
    if (!chosen) {
        RefuseImage(info, box);
        UpdateData(false);
        return;
    }
    m_bImageOpened = false;
    info = BINARY_TITLE;
    path = *chosen;

    CFd file = OpenForRead(path);
    struct stat st {};
    if (!file.IsOpen() || fstat(file.Get(), &st) != 0) {
        Box(CANNOT_OPEN_TEXT);
        return;
    }
    if (!S_ISREG(st.st_mode) || st.st_size > IMAGE_SIZE_LIMIT) {
        // Not a file of a size the image formats can carry: refused like a
        // cancelled choice, the earlier image stays where it is.
        RefuseImage(info, box);
        UpdateData(false);
        return;
    }
    info += path + "\r\n";
    info += SizeAndTimeLines(st.st_size, st.st_mtime);
    CBufBin& buf = eboot ? m_EbootBuf : m_PdaBuf;
    const DWORD got = eboot ? buf.LoadEboot(file.Get()) : buf.LoadOs(file.Get());
    file.Close();
    if (got != static_cast<DWORD>(st.st_size)) {
        // The block could not be had or the file shrank while it was read.
        Box(CANNOT_OPEN_TEXT);
        return;
    }
    if (eboot) {
        m_DownloadInfo.dwEbootLen = static_cast<DWORD>(st.st_size);
        m_DownloadInfo.pEbootBuf = &m_EbootBuf;
    } else {
        m_DownloadInfo.dwOsLen = static_cast<DWORD>(st.st_size);
        m_DownloadInfo.pOsBuf = &m_PdaBuf;
    }
    SetChecked(box, true);
    m_view.EnableControl(box, true);
    m_bImageOpened = true;
    UpdateData(false);
}

void COrvaneStation::OnPhoneImage() {
    UpdateData(true);
    const auto chosen = m_view.OpenFileDialog("", PHONE_FILTER);
    if (!chosen) {
        RefuseImage(m_strPhoneInfo, IDC_CHECK_PHONE);
        UpdateData(false);
        return;
    }
    if (!EndsWithBin(*chosen)) {
        UpdateData(false);
        return;
    }
    m_strPhoneInfo = BINARY_TITLE;
    m_strPhonePath = *chosen;
    if (!m_PhoneFile.Load(m_strPhonePath)) return;  // the image file showed its message

    struct stat st {};
    const time_t modified = stat(m_strPhonePath.c_str(), &st) == 0 ? st.st_mtime : 0;
    const long long size = m_PhoneFile.GetSize();
    m_strPhoneInfo += m_strPhonePath + "\r\n";
    m_strPhoneInfo += SizeAndTimeLines(size, modified);
    m_DownloadInfo.dwPhoneLen = static_cast<DWORD>(size);
    if (size > PHONE_SIZE_LIMIT || !m_PhoneFile.BuildBlocks()) {
        RefuseImage(m_strPhoneInfo, IDC_CHECK_PHONE);
        UpdateData(false);
        return;
    }
    SetChecked(IDC_CHECK_PHONE, true);
    m_view.EnableControl(IDC_CHECK_PHONE, true);
    m_bImageOpened = true;
    UpdateData(false);
}

void COrvaneStation::OnOneFileImgOpen() {
    const auto chosen = m_view.OpenFileDialog("", ONEFILE_FILTER);
    if (!chosen) return;
    m_bImageOpened = false;
    m_strOneFilePath = *chosen;
    const OneFileOpenResult r = OpenOneFileImage(
        m_strOneFilePath, OneFileTargets{m_EbootBuf, m_PdaBuf, m_PhoneFile, m_DownloadInfo}, ".");
    if (r.nResult == ONEFILE_OK) {
        m_strEbootInfo = r.strEbootInfo;
        m_strPdaInfo = r.strPdaInfo;
        m_strPhoneInfo = r.strPhoneInfo;
        for (int box : {IDC_CHECK_EBOOT, IDC_CHECK_PDA, IDC_CHECK_PHONE}) {
            SetChecked(box, true);
            m_view.EnableControl(box, true);
        }
        m_bImageOpened = true;
    } else {
        if (r.nResult == ONEFILE_OPEN_ERR_UNSUPPORTED) Box(UNSUPPORTED_TEXT);
        RefuseImage(m_strEbootInfo, IDC_CHECK_EBOOT);
        RefuseImage(m_strPdaInfo, IDC_CHECK_PDA);
        RefuseImage(m_strPhoneInfo, IDC_CHECK_PHONE);
    }
    UpdateData(false);
}

void COrvaneStation::OnOneFileMergy() {
    const int rc =
        MakeOneFile(m_OneFile.strOutputFile, m_OneFile.strFileDir, m_OneFile.strEbootName,
                    m_OneFile.strPdaName, m_OneFile.strPhoneName);
    if (rc == ONEFILE_OK) {
        Box("Make OneFileMergy Success !");
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, "MakeOneFile Error %d", rc);
    Box(text);
}

void COrvaneStation::OnStovraMergy() { MergeFlashStore(m_StovraTable, *m_pBox); }

BOOL COrvaneStation::LoadEmbeddedImages(const std::string& path) {
    const PackageLoadResult r =
        LoadPackage(path, PackageTargets{m_EbootBuf, m_PdaBuf, m_PhoneFile, m_DownloadInfo});
    if (!r.bFound) return FALSE;
    m_state.bDoEboot = r.bEboot;
    m_state.bHasEboot = r.bEboot;
    if (r.bPdaPhone) {
        m_state.bDoPda = true;
        m_state.bDoPhone = true;
        m_state.bHasPda = true;
        m_state.bBootUpdate = r.trailer.dwBootUpdate != 0;
        // The modem phase acts on the value 1 only.
        m_state.bEfsClear = r.trailer.dwEfsClear == 1;
        m_bImageOpened = true;
    }
    return r.bResult;
}
