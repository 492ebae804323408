// A round port activity lamp: lit for a short, visible while after each flash,
// so a single byte still shows as a blink.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace boardprobe {

class ActivityLamp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGlowMs = 100;

    ActivityLamp(const QColor& litColor, QWidget* parent = nullptr);

    bool isLit() const { return lit_; }
    // Lights the lamp, or keeps it lit, until kGlowMs after the last flash.
    void flash();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setLit(bool lit);

    QColor litColor_;
    QTimer glow_;
    bool lit_ = false;
};

}  // namespace boardprobe
