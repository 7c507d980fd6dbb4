#include "clamping_spin_box.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

ClampingSpinBox::ClampingSpinBox(QWidget *parent) : QDoubleSpinBox(parent) {}

QValidator::State ClampingSpinBox::validate(QString &text, int &pos) const
{
    const QValidator::State state = QDoubleSpinBox::validate(text, pos);
    if (state == QValidator::Invalid && typedNumber(text))
        return QValidator::Intermediate;
    return state;
}

void ClampingSpinBox::fixup(QString &input) const
{
    if (const std::optional<double> typed = typedNumber(input)) {
        input = prefix() + textFromValue(std::clamp(*typed, minimum(), maximum())) + suffix();
        return;
    }
    QDoubleSpinBox::fixup(input);
}

std::optional<double> ClampingSpinBox::typedNumber(const QString &text) const
{
    QStringView body(text);
    if (!prefix().isEmpty() && body.startsWith(prefix()))
        body = body.mid(prefix().size());
    if (!suffix().isEmpty() && body.endsWith(suffix()))
        body.chop(suffix().size());
    const QString number = body.trimmed().toString();

    const QLocale locale = this->locale();
    const QString sign = QStringLiteral("[%1%2]?").arg(QRegularExpression::escape(locale.negativeSign()),
                                                      QRegularExpression::escape(locale.positiveSign()));
    QString digits = QStringLiteral("[0-9]+");
    if (decimals() > 0) {
        const QString point = QRegularExpression::escape(locale.decimalPoint());
        digits = QStringLiteral("(?:[0-9]+(?:%1[0-9]{0,%2})?|%1[0-9]{1,%2})").arg(point).arg(decimals());
    }
    const QRegularExpression wellFormed(QRegularExpression::anchoredPattern(sign + digits));
    if (!wellFormed.match(number).hasMatch())
        return std::nullopt;

    bool ok = false;
    const double value = locale.toDouble(number, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
