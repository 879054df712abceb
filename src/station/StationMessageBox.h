#pragma once
// Message boxes of the image code, shown through the station's view.
#include "platform/MessageBox.h"
#include "station/Station.h"

class COrvaneStation::ViewMessageBox final : public IMessageBox {
public:
    explicit ViewMessageBox(IStationView& view) : m_view(view) {}
    void Show(const std::string& text, const std::string& caption, MsgIcon icon) override {
        m_view.ShowMessageBox(text, caption, icon);
    }

private:
    IStationView& m_view;
};
