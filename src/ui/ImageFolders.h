#pragma once
// The folder last used for each kind of image ("Eboot ROM Image", "PDA ROM
// Image", ...), remembered in <configuration folder>/folders.ini
// (~/.config/orvane/folders.ini), so that a file dialog starts where the last
// file of its kind came from.
#include <QString>

class CImageFolders {
public:
    // The configuration folder of this process's user.
    CImageFolders();
    explicit CImageFolders(QString file) : m_file(std::move(file)) {}

    // The remembered folder of `kind` while it still exists; "" otherwise (the
    // dialog then starts in the current folder).
    QString Folder(const QString& kind) const;
    // Remembers the folder of the file `chosen` for `kind`.
    void Remember(const QString& kind, const QString& chosen);

private:
    QString m_file;  // "" when the user has no configuration folder
};
