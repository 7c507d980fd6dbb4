#pragma once

#include "render_data.h"

#include <QColor>
#include <QPair>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class InteractionViewBox;

// Colours of the plot for one theme.
struct PlotThemeColors
{
    QColor bg;     // plot background
    QColor fg;     // axes, ticks, grid, tick texts, crosshair readout
    QColor v_line; // voltage mean curve
    QColor v_fill; // voltage min/max envelope
    QColor c_line; // current mean curve
    QColor c_fill; // current min/max envelope
};

struct PlotThemeTable
{
    PlotThemeColors light;
    PlotThemeColors dark;
    const PlotThemeColors &operator[](bool isDark) const { return isDark ? dark : light; }
};

// The light and dark colour table of the plot.
extern const PlotThemeTable THEME_COLORS;

// The waveform plot: voltage on the left axis, current on the right axis (uA, mA or A,
// chosen from the samples in view), time in seconds at the bottom. Mean curves are drawn
// over min/max envelopes when the data are aggregated. Left drag asks for a zoom, right
// drag analyses the marked range, the wheel asks the page for a step; a crosshair reads
// out the displayed sample nearest to the cursor.
class WavePlotWidget : public QWidget
{
    Q_OBJECT
public:
    // Anti-aliasing of curves, fills and items for every plot built afterwards. The page
    // sets it once from the configuration before it builds its plot.
    static void set_antialiasing(bool enabled);
    static bool antialiasing();

    explicit WavePlotWidget(QWidget *parent = nullptr);
    ~WavePlotWidget() override;

    // Top of the voltage axis for a voltage peak (volts).
    static double get_voltage_limit(double max_val);

    // Both vertical ranges (and the current unit) from the samples in the time range shown.
    void apply_custom_scaling();

    // Shows exactly min_t .. max_t seconds; the vertical ranges stay.
    void set_x_range(double min_t, double max_t);

    // Forgets the data and empties the curves; unit, ranges and selection box stay.
    void clear();

    // The seven arrays of the render tuple and its aggregation flag.
    void update_data(std::vector<double> t, std::vector<float> v_min, std::vector<float> v_max,
                     std::vector<float> v_avg, std::vector<float> c_min, std::vector<float> c_max,
                     std::vector<float> c_avg, bool is_aggregated = false);

    // The readout's choice: the displayed sample nearest to time x (the later one of two
    // equally near); t must not be empty.
    static std::size_t nearest_sample_index(const std::vector<double> &t, double x);
    // The readout's three lines for a sample (current in microamperes).
    static QString readout_text(double t, double v, double c_ua);

    // What the page and the tests read.
    InteractionViewBox *vb() const { return m_vb; }
    QWidget *plot_widget() const;      // the plotting area widget (a QCustomPlot)
    QPair<double, double> x_view_range() const;       // seconds shown
    QPair<double, double> voltage_view_range() const; // volts shown
    QPair<double, double> current_view_range() const; // in current_unit()
    QString current_unit() const { return m_currentUnit; }
    double unit_scale() const { return m_unitScale; }
    QString current_axis_title() const;
    bool envelopes_visible() const;
    // Values of a curve as drawn ("v_min", "v_max", "v_mean", "c_min", "c_max", "c_mean";
    // current in the unit of the right axis; non-finite values drawn as gaps are NaN).
    std::vector<double> drawn_curve(const QString &name) const;
    PlotThemeColors applied_colors() const; // the colours the plot is drawn with now
    // The arrays of the last update, or nullptr when nothing was shown since start or clear.
    const RenderData *displayed_data() const { return m_data ? &*m_data : nullptr; }
    bool is_aggregated_data() const { return m_data && m_data->is_aggregated; }
    bool crosshair_visible() const;
    QString crosshair_text() const;
    QColor crosshair_text_color() const;
    double crosshair_time() const;
    QRect crosshair_label_rect() const;       // the readout box, plot pixels
    QPointF crosshair_current_marker() const; // centre of the current marker, plot pixels
    bool selection_rect_visible() const;
    QRectF selection_rect() const; // data coordinates: x = time, y = volts
    QColor selection_rect_color() const;

public Q_SLOTS:
    void update_data(const RenderData &data);
    void update_selection_rect(double x_start, double x_end, const QString &mode);
    void on_analysis(double t_start, double t_end, const QPointF &screen_pos_pointf);

Q_SIGNALS:
    void sigAnalysisDataReady(const StatsMap &stats, const QPointF &screen_pos);

private:
    struct Items;

    void _update(RenderData &&data);
    void _draw();
    void _init_crosshair();
    void _init_interaction();
    void _init_style();
    void _on_theme_changed();
    void _on_mouse_moved(const QPointF &pos);

    static bool s_antialiasing;

    QString m_currentUnit = QStringLiteral("uA");
    QColor m_bg;
    double m_unitScale = 1.0;
    std::optional<RenderData> m_data;

    InteractionViewBox *m_vb = nullptr;
    std::unique_ptr<Items> m_items;
};
