/*
 * Moves a level between 0 and 1 over time and blends colours by it. Each tick stores the eased
 * value and schedules a repaint, so a paintEvent just reads value() and hands it to mixColor. A
 * hidden widget takes its target at once.
 */
#include "animation.h"

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

LevelAnimator::LevelAnimator(QWidget *widget, int durationMs)
    : QObject(widget), m_widget(widget), m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(durationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        m_widget->update();
    });
}

void LevelAnimator::setTarget(double target)
{
    // The 1.0 is added because qFuzzyCompare compares relatively and is useless next to zero.
    if (qFuzzyCompare(target + 1.0, m_target + 1.0) && m_animation->state() == QAbstractAnimation::Running)
        return;
    m_target = target;
    m_animation->stop();
    if (!m_widget->isVisible()) {
        setImmediate(target);
        return;
    }
    // Starting at the current level keeps an interrupted fade smooth: left at 0.4, it runs from
    // 0.4 back to 0.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(target);
    m_animation->start();
}

void LevelAnimator::setImmediate(double value)
{
    m_animation->stop();
    m_value = m_target = value;
    m_widget->update();
}

QColor mixColor(const QColor &a, const QColor &b, double t)
{
    if (t <= 0.0)
        return a;
    if (t >= 1.0)
        return b;
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}
