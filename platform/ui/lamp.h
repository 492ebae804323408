// A round signal lamp. Steady, it shows a level that holds (a modem line on
// or off); flashed, it blinks for traffic, lit for a short, visible while
// after each flash so that a single byte still shows, and then it shows its
// steady state again.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ui {

class Lamp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGlowMs = 100;

    explicit Lamp(const QColor& litColor, QWidget* parent = nullptr);

    // What an unlit lamp shows; a dark shade of the lit colour unless set.
    void setOffColor(const QColor& color);
    // The steady state (off at first).
    void setOn(bool on);
    bool isOn() const { return on_; }
    // Lights the lamp, or keeps it lit, until kGlowMs after the last flash.
    void flash();
    // What the lamp shows right now.
    bool isLit() const { return on_ || glowing_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void repaintIfChanged(bool wasLit);

    QColor litColor_;
    QColor offColor_;
    QTimer glow_;
    bool on_ = false;
    bool glowing_ = false;
};

}  // namespace ui
