// Image selection: the EBOOT, PDA and PHONE buttons, the one-file merged image,
// the flash-store merge and the upgrader's embedded package.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "image/FileIo.h"
#include "image/Package.h"
#include "image/PhoneImageLimit.h"
#include "station/Station.h"
#include "station/StationMessageBox.h"

namespace {
constexpr char SELECT_CORRECT_TEXT[] = "Select the Correct Image File!";
constexpr char CANNOT_OPEN_TEXT[] = "Can not open file!!";
constexpr char BINARY_TITLE[] = "[Binary File]\r\n";
constexpr char UNSUPPORTED_TEXT[] = "This file is Unsupported format !!";
constexpr char BUSY_TEXT[] = "Images cannot be changed while a download is running.";
// Why a choice was refused, for a front end that reports it.
constexpr char NOT_REGULAR_TEXT[] = "not a regular file";
constexpr char NOT_BIN_TEXT[] = "the name does not end in .bin";
constexpr char EBOOT_FILTER[] = "Eboot ROM Image (*.nb0)|*.nb0|";
constexpr char PDA_FILTER[] = "PDA ROM Image (*.bin)|*.bin|";
constexpr char PHONE_FILTER[] = "Phone Binary (*.bin)|*.BIN|";
constexpr char ONEFILE_FILTER[] = "One File Mergy Image (*.img)|*.img|";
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

std::string TooLargeText(long long size) {
    char text[96];
    std::snprintf(text, sizeof text, "%lld bytes; an image must be smaller than %lld bytes", size,
                  IMAGE_SIZE_LIMIT + 1);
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

// A choice that failed after it began: the image of that box is no longer the
// one on screen, so the box is unticked and disabled before the message is
// shown (a message box runs the event loop, where a kept start may begin).
void COrvaneStation::FailImage(int checkBox, const std::string& reason) {
    m_strRefusal = reason;
    SetChecked(checkBox, false);
    m_view.EnableControl(checkBox, false);
}

// The images a worker sends from are never changed under it: a choice made
// while a download is under way is refused and changes nothing. Checked before
// the file dialog and again after it, since the dialog runs the event loop.
bool COrvaneStation::RefuseWhileDownloading() {
    if (!DownloadInProgress()) return false;
    m_strRefusal = BUSY_TEXT;
    Box(BUSY_TEXT);
    return true;
}

bool COrvaneStation::DownloadInProgress() const {
    if (m_state.bRunning) return true;
    for (const auto& waiting : m_state.bAwaitPort) {
        if (waiting) return true;
    }
    for (const auto& d : m_pDownLoad) {
        if (d && d->IsWorkerRunning()) return true;
    }
    for (const auto& d : m_retired) {
        if (d->IsWorkerRunning()) return true;
    }
    return false;
}

void COrvaneStation::OnEbootImage() { OnAppImage(AppImage::Eboot); }
void COrvaneStation::OnPdaImage() { OnAppImage(AppImage::Pda); }

void COrvaneStation::OnAppImage(AppImage which) {
    const bool eboot = which == AppImage::Eboot;
    std::string& info = eboot ? m_strEbootInfo : m_strPdaInfo;
    std::string& path = eboot ? m_strEbootPath : m_strPdaPath;
    const int box = eboot ? IDC_CHECK_EBOOT : IDC_CHECK_PDA;

    m_strRefusal.clear();
    if (RefuseWhileDownloading()) return;
    UpdateData(true);
    const auto chosen = m_view.OpenFileDialog("", eboot ? EBOOT_FILTER : PDA_FILTER);
    if (!chosen) {
        RefuseImage(info, box);
        UpdateData(false);
        return;
    }
    if (RefuseWhileDownloading()) return;

    // Looked at before it is opened, so that a FIFO or a device is never opened:
    // what is not a file of a size the image formats carry is refused like a
    // cancelled choice, and the earlier image stays where it is.
    struct stat st {};
    const bool found = stat(chosen->c_str(), &st) == 0;
    const int statError = errno;
    if (found && (!S_ISREG(st.st_mode) || st.st_size > IMAGE_SIZE_LIMIT)) {
        m_strRefusal = !S_ISREG(st.st_mode) ? NOT_REGULAR_TEXT : TooLargeText(st.st_size);
        RefuseImage(info, box);
        UpdateData(false);
        return;
    }

    m_bImageOpened = false;
    info = BINARY_TITLE;
    path = *chosen;
    CFd file = found ? OpenForRead(path) : CFd();
    const int openError = found ? errno : statError;
    struct stat opened {};
    if (!file.IsOpen() || fstat(file.Get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_size != st.st_size) {
        FailImage(box, file.IsOpen() ? "the file changed while it was opened"
                                     : std::string("cannot open: ") + std::strerror(openError));
        Box(CANNOT_OPEN_TEXT);
        return;
    }
    info += path + "\r\n";
    info += SizeAndTimeLines(st.st_size, st.st_mtime);
    CBufBin& buf = eboot ? m_EbootBuf : m_PdaBuf;
    const DWORD got = eboot ? buf.LoadEboot(file.Get()) : buf.LoadOs(file.Get());
    file.Close();

    // The buffer has been replaced: the record takes its new length in every
    // case, never more than the bytes that arrived, so that no stale length
    // reaches past the end of a shorter block.
    const DWORD held = std::min(got, buf.m_dwLength);
    if (eboot) {
        m_DownloadInfo.dwEbootLen = held;
        m_DownloadInfo.pEbootBuf = &m_EbootBuf;
    } else {
        m_DownloadInfo.dwOsLen = held;
        m_DownloadInfo.pOsBuf = &m_PdaBuf;
    }
    if (got != static_cast<DWORD>(st.st_size)) {
        // The block could not be had, or the file gave fewer bytes than it measured.
        char reason[96];
        std::snprintf(reason, sizeof reason, "read %u of %lld bytes", static_cast<unsigned>(got),
                      static_cast<long long>(st.st_size));
        FailImage(box, reason);
        Box(CANNOT_OPEN_TEXT);
        return;
    }
    SetChecked(box, true);
    m_view.EnableControl(box, true);
    m_bImageOpened = true;
    UpdateData(false);
}

void COrvaneStation::OnPhoneImage() {
    m_strRefusal.clear();
    if (RefuseWhileDownloading()) return;
    UpdateData(true);
    const auto chosen = m_view.OpenFileDialog("", PHONE_FILTER);
    if (!chosen) {
        RefuseImage(m_strPhoneInfo, IDC_CHECK_PHONE);
        UpdateData(false);
        return;
    }
    if (RefuseWhileDownloading()) return;
    if (!EndsWithBin(*chosen)) {
        m_strRefusal = NOT_BIN_TEXT;
        UpdateData(false);
        return;
    }
    // A FIFO or a device is refused like a cancelled choice before it is opened.
    struct stat st {};
    const bool found = stat(chosen->c_str(), &st) == 0;
    const int statError = errno;
    if (found && !S_ISREG(st.st_mode)) {
        m_strRefusal = NOT_REGULAR_TEXT;
        RefuseImage(m_strPhoneInfo, IDC_CHECK_PHONE);
        UpdateData(false);
        return;
    }
    m_strPhoneInfo = BINARY_TITLE;
    m_strPhonePath = *chosen;
    if (!m_PhoneFile.Load(m_strPhonePath)) {
        // The image file showed its message. It has forgotten the earlier image,
        // so the PHONE box no longer stands for anything.
        m_DownloadInfo.dwPhoneLen = m_PhoneFile.GetSize();
        FailImage(IDC_CHECK_PHONE, found ? std::string("cannot open the file for reading")
                                         : std::string("cannot open: ") + std::strerror(statError));
        return;
    }

    const time_t modified = found ? st.st_mtime : 0;
    // The file's own size: the image holder keeps a 32-bit one, which a file
    // of 4 GiB or more does not fit.
    const long long size = found ? static_cast<long long>(st.st_size) : m_PhoneFile.GetSize();
    m_strPhoneInfo += m_strPhonePath + "\r\n";
    m_strPhoneInfo += SizeAndTimeLines(size, modified);
    m_DownloadInfo.dwPhoneLen = m_PhoneFile.GetSize();
    const bool fits = PhoneImageFits(static_cast<unsigned long long>(size));
    if (!fits || !m_PhoneFile.BuildBlocks()) {
        m_strRefusal = !fits ? PhoneTooLargeText(static_cast<unsigned long long>(size))
                             : "the " + std::to_string(size) + " bytes could not be read whole";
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
    m_strRefusal.clear();
    if (RefuseWhileDownloading()) return;
    const auto chosen = m_view.OpenFileDialog("", ONEFILE_FILTER);
    if (!chosen) return;
    if (RefuseWhileDownloading()) return;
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
        m_strRefusal = r.nResult == ONEFILE_OPEN_ERR_UNSUPPORTED ? UNSUPPORTED_TEXT
                                                                 : OneFileOpenFailureText(r);
        RefuseImage(m_strEbootInfo, IDC_CHECK_EBOOT);
        RefuseImage(m_strPdaInfo, IDC_CHECK_PDA);
        RefuseImage(m_strPhoneInfo, IDC_CHECK_PHONE);
        if (r.nResult == ONEFILE_OPEN_ERR_UNSUPPORTED) Box(UNSUPPORTED_TEXT);
    }
    UpdateData(false);
}

void COrvaneStation::OnOneFileMergy() {
    if (!m_OneFile.strError.empty()) {
        Box(m_OneFile.strError);
        return;
    }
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
    m_strRefusal = r.strRefusal;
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
