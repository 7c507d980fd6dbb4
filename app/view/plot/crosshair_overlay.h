#pragma once

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRect>
#include <QString>
#include <QWidget>

class QCustomPlot;

// The crosshair readout drawn over the plot: the dashed cursor line at a sample's time,
// the three-line readout text and the two sample markers. It lives in a transparent child
// widget of the plot, positioned in data coordinates and mapped through the plot's axes at
// paint time, so that a mouse move repaints only the few pixels the readout covers and
// never the curves under it.
class CrosshairOverlay : public QWidget
{
public:
    explicit CrosshairOverlay(QCustomPlot *plot);

    struct Readout
    {
        double t = 0.0;        // the cursor line and the markers, seconds
        double cursor_x = 0.0; // the time under the cursor, seconds
        double label_x = 0.0;  // top-left corner of the text, seconds (right of the cursor)
        double label_y = 0.0;  //   and volts
        double v = 0.0;        // voltage marker, volts (left axis)
        double c_ua = 0.0;     // current marker, microamperes (mapped at paint time)
        QString text;
        QColor text_color;
    };

    void show_readout(const Readout &readout);
    void hide_readout();
    bool readout_visible() const { return m_visible; }
    const Readout &readout() const { return m_readout; }

    // Recolours the text shown (a theme change recolours text and box together).
    void set_text_color(const QColor &color);
    // Microamperes per unit of the right axis; the current marker is placed with it.
    void set_current_scale(double microamperes_per_unit);

    // Where the readout is drawn at the current axis ranges, in plot pixels: the text box
    // (right of the cursor, or left of it where it would not fit on the right) and the
    // centre of the current marker.
    QRect label_rect() const { return labelRect(); }
    QPointF current_marker_center() const;

    void set_line_pen(const QPen &pen);
    void set_colors(const QColor &voltage_marker, const QColor &current_marker, const QColor &label_background);
    void set_antialiased_markers(bool on) { m_aaMarkers = on; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Pixels the readout covers at the current axis ranges (empty when hidden).
    QRect covered() const;
    QRect labelRect() const;

    QCustomPlot *m_plot;
    Readout m_readout;
    bool m_visible = false;
    QPen m_linePen;
    QColor m_vMarker, m_cMarker, m_labelBack;
    QFont m_font;
    bool m_aaMarkers = false;
    double m_cScale = 1.0;
};
