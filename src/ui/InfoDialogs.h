#pragma once
// The two plain dialogs: "Warning" (shown when the EFS-clear option is ticked)
// and the About box. Neither has logic of its own.
#include <QDialog>

class CWarningDlg : public QDialog {
public:
    explicit CWarningDlg(QWidget* parent = nullptr);
};

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
