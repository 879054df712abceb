#pragma once
// The NAND command dialog: fifteen independent check boxes whose ticks make a
// 15-bit mask, bit k for the box with control id 1055 + k. OK stores the mask;
// closing the window or Esc cancels and leaves it as it was passed in.
#include <QDialog>
#include <array>

class QCheckBox;

class CCDialogNandSelect : public QDialog {
public:
    static constexpr int kCommandCount = 15;
    static constexpr int kFirstId = 1055;

    explicit CCDialogNandSelect(QWidget* parent = nullptr);

    // In: the mask shown when the dialog opens. Out: the mask chosen with OK.
    int m_nCommandMask = 0;

    // Ticks the boxes of m_nCommandMask (run when the dialog opens).
    void OnInitDialog();
    // Builds the mask from the boxes, stores it and closes with OK.
    void OnOK();
    // Opens modally; 1 after OK, 2 after a cancel.
    int DoModal();

    QCheckBox* Check(int k) const { return m_pCheck[static_cast<std::size_t>(k)]; }
    QWidget* OkButton() const { return m_pOk; }

private:
    std::array<QCheckBox*, kCommandCount> m_pCheck{};
    QWidget* m_pOk = nullptr;
};
