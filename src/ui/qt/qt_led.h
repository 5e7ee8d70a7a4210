// A round lamp: bright green when on, dark when off.
#pragma once

#include <QWidget>

namespace kelvaro {

class QtLed final : public QWidget {
public:
    explicit QtLed(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
};

}  // namespace kelvaro
