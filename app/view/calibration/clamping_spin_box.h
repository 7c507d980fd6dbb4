#pragma once

#include <QDoubleSpinBox>

#include <optional>

// A QDoubleSpinBox that takes a well-formed number outside its range as input still being typed:
// the digits stay in the field, and once the text is interpreted (Enter, the focus leaving,
// interpretText()) the value becomes the nearest bound. A text that is no number (empty, a lone
// sign) still returns to the previous value, and more decimals than shown are still refused.
class ClampingSpinBox : public QDoubleSpinBox
{
    Q_OBJECT
public:
    explicit ClampingSpinBox(QWidget *parent = nullptr);

    QValidator::State validate(QString &text, int &pos) const override;
    void fixup(QString &input) const override;

private:
    // The number a text shows (prefix and suffix aside): an optional sign, digits and at most
    // decimals() places, in the box's locale. None for anything else.
    std::optional<double> typedNumber(const QString &text) const;
};
