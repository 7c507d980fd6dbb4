#pragma once

#include <QWidget>

class BodyLabel;
class CaptionLabel;
class QVBoxLayout;

// A small tile showing a value above its title. Texts are shown as given (the callers
// translate them); only the value can change.
class StatisticsWidget : public QWidget
{
    Q_OBJECT
public:
    StatisticsWidget(const QString &title, const QString &value, QWidget *parent = nullptr);

    void setValue(const QString &value);

    BodyLabel *valueLabel;
    CaptionLabel *titleLabel;
    QVBoxLayout *vBoxLayout;
};
