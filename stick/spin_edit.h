// TCSpinEdit: a whole-number spin box that clamps into its range and reads a
// text that is no number as its minimum. Typing is not held to the range: a
// number past either end can be typed and becomes that end when the edit is
// finished.
#pragma once

#include <QSpinBox>

namespace veltrope {

class TCSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    TCSpinEdit(int minimum, int maximum, QWidget* parent = nullptr);
    // The whole number in the text, clamped into the range; the minimum when
    // the text is no number.
    int Value() const;
    // Shows value clamped into the range.
    void SetValue(long long value);

protected:
    // Digits and a sign may always be typed; only a number in range is final.
    QValidator::State validate(QString& input, int& pos) const override;
    // What an edit ends with: the clamped number.
    void fixup(QString& input) const override;
    int valueFromText(const QString& text) const override;

private:
    int clamped(const QString& text) const;
};

}  // namespace veltrope
