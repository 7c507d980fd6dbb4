#pragma once

#include "fluent_icon.h"

#include <QWidget>

// Draws one icon over its whole area; themed icons follow the theme at every paint.
class IconWidget : public QWidget
{
    Q_OBJECT
public:
    explicit IconWidget(QWidget *parent = nullptr) : IconWidget(IconSource(), parent) {}
    explicit IconWidget(const IconSource &icon, QWidget *parent = nullptr);

    void setIcon(const IconSource &icon);
    const IconSource &icon() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconSource m_icon;
};

// A thin separator line (vertical: 1 px line centred in a 3 px wide widget).
class VerticalSeparator : public QWidget
{
    Q_OBJECT
public:
    explicit VerticalSeparator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

class HorizontalSeparator : public QWidget
{
    Q_OBJECT
public:
    explicit HorizontalSeparator(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
