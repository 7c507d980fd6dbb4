#pragma once

#include <QObject>

class QVariantAnimation;
class QWidget;

// A 0..1 level that eases toward a target in a short time and repaints its widget while it
// moves (hover and press fades, knob slides). Kit-internal.
class LevelAnimator : public QObject
{
    Q_OBJECT
public:
    explicit LevelAnimator(QWidget *widget, int durationMs = 150);

    double value() const { return m_value; }
    void setTarget(double target);
    void setImmediate(double value);

private:
    QWidget *m_widget;
    QVariantAnimation *m_animation;
    double m_value = 0.0;
    double m_target = 0.0;
};

// Blends two colours: 0 gives `a`, 1 gives `b`.
class QColor;
QColor mixColor(const QColor &a, const QColor &b, double t);
