/*
 * Looks up and stores one folder per kind of image in an INI file, opening the settings anew for
 * each call. With no file path or an empty kind, both methods do nothing.
 */
#include "ui/ImageFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "platform/UserFolders.h"

namespace {
const QString kGroup = QStringLiteral("folders");
}  // namespace

CImageFolders::CImageFolders() {
    const std::string folder = ConfigFolder(HostEnv::Process());
    if (!folder.empty()) m_file = QString::fromStdString(folder + "/folders.ini");
}

QString CImageFolders::Folder(const QString& kind) const {
    if (m_file.isEmpty() || kind.isEmpty()) return {};
    QSettings settings(m_file, QSettings::IniFormat);
    const QString folder = settings.value(kGroup + u'/' + kind).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void CImageFolders::Remember(const QString& kind, const QString& chosen) {
    if (m_file.isEmpty() || kind.isEmpty()) return;
    std::string error;
    // The configuration folder may not exist yet; if it cannot be made, the choice is silently not
    // remembered.
    if (!MakeFolder(QFileInfo(m_file).absolutePath().toStdString(), error)) return;
    QSettings settings(m_file, QSettings::IniFormat);
    // For /home/user/a/pda.bin this stores /home/user/a.
    settings.setValue(kGroup + u'/' + kind, QFileInfo(chosen).absolutePath());
}
