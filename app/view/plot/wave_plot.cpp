#include "wave_plot.h"

#include "interaction_view_box.h"
#include "logger.h"
#include "plot_format.h"
#include "qconfig.h"
#include "time_axis_item.h"

#include "qcp.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const PlotThemeTable THEME_COLORS = {
    // light
    {QColor(QStringLiteral("#ffffff")), QColor(QStringLiteral("#333333")), QColor(QStringLiteral("#d13438")),
     QColor(209, 52, 56, 60), QColor(QStringLiteral("#0078d4")), QColor(0, 120, 212, 60)},
    // dark
    {QColor(QStringLiteral("#202020")), QColor(QStringLiteral("#d0d0d0")), QColor(QStringLiteral("#ff5e63")),
     QColor(255, 94, 99, 50), QColor(QStringLiteral("#4cc2ff")), QColor(76, 194, 255, 50)},
};

namespace {

const QString MODE_ZOOM = QStringLiteral("zoom");
const QString MODE_ANALYSIS = QStringLiteral("analysis");
const QString MODE_NONE = QStringLiteral("none");
const QColor ZOOM_FILL(146, 203, 145, 125);
const QColor ANALYSIS_FILL(216, 180, 246, 125);
const QColor CURSOR_LINE_COLOR(QStringLiteral("#808080"));
constexpr int GRID_ALPHA = 160; // grid opacity on a 0..255 scale
constexpr double VOLTAGE_STEPS[] = {3.3, 5.0, 9.0, 12.0, 15.0, 18.0, 20.0};

// Bottom-axis ticker whose labels are the time texts.
class TimeTicker : public QCPAxisTicker
{
public:
    QString getTickLabel(double tick, const QLocale &, QChar, int) override
    {
        return TimeAxisItem::tickString(tick);
    }
};

inline double finiteOrNaN(double v) { return std::isfinite(v) ? v : qQNaN(); }

// Non-finite values become gaps in the curve.
void setCurve(QCPGraph *graph, const std::vector<double> &t, const std::vector<float> &values, double divisor)
{
    QVector<QCPGraphData> points(qsizetype(t.size()));
    for (std::size_t i = 0; i < t.size(); ++i) {
        const double key = t[i];
        const double value = std::isfinite(key) ? finiteOrNaN(double(values[i]) / divisor) : qQNaN();
        points[qsizetype(i)] = QCPGraphData(key, value);
    }
    graph->data()->set(points, true);
}

// Extremes of the finite values of values[begin, end); nullopt when there is none.
std::optional<double> finiteMax(const std::vector<float> &values, std::size_t begin, std::size_t end)
{
    std::optional<double> out;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = values[i];
        if (std::isfinite(v) && (!out || v > *out))
            out = v;
    }
    return out;
}

std::optional<double> finiteMin(const std::vector<float> &values, std::size_t begin, std::size_t end)
{
    std::optional<double> out;
    for (std::size_t i = begin; i < end; ++i) {
        const double v = values[i];
        if (std::isfinite(v) && (!out || v < *out))
            out = v;
    }
    return out;
}

// Maximum and mean with NaN propagating, as array reductions do.
double maxOf(const std::vector<double> &values)
{
    double out = values.front();
    for (double v : values) {
        if (std::isnan(v))
            return v;
        out = std::max(out, v);
    }
    return out;
}

double meanOf(const std::vector<double> &values)
{
    double sum = 0.0;
    for (double v : values)
        sum += v;
    return sum / double(values.size());
}

} // namespace

struct WavePlotWidget::Items
{
    QVBoxLayout *v_layout = nullptr;
    QCustomPlot *plot_widget = nullptr;
    QCPAxisRect *p1 = nullptr;
    QCPAxis *x_axis = nullptr;
    QCPAxis *v_axis = nullptr; // left, volts
    QCPAxis *c_axis = nullptr; // right, current unit
    // An envelope is the fill of its minimum curve towards its maximum curve; the fill
    // shows exactly while the minimum curve is visible.
    QCPGraph *curve_v_min = nullptr;
    QCPGraph *curve_v_max = nullptr;
    QCPGraph *curve_v_mean = nullptr;
    QCPGraph *curve_c_min = nullptr;
    QCPGraph *curve_c_max = nullptr;
    QCPGraph *curve_c_mean = nullptr;
    QCPItemRect *rect_item = nullptr;
    QCPItemStraightLine *v_line = nullptr;
    QCPItemText *label = nullptr;
    QCPItemTracer *marker_v = nullptr;
    QCPItemTracer *marker_c = nullptr;
    QCPLayer *selection_layer = nullptr;
    QCPLayer *crosshair_layer = nullptr;
    double crosshair_t = 0.0;
};

bool WavePlotWidget::s_antialiasing = false;

void WavePlotWidget::set_antialiasing(bool enabled) { s_antialiasing = enabled; }

bool WavePlotWidget::antialiasing() { return s_antialiasing; }

WavePlotWidget::WavePlotWidget(QWidget *parent)
    : QWidget(parent)
    , m_items(std::make_unique<Items>())
{
    Items &it = *m_items;

    it.v_layout = new QVBoxLayout(this);
    it.v_layout->setContentsMargins(0, 0, 0, 0);

    m_vb = new InteractionViewBox(this);
    connect(m_vb, &InteractionViewBox::sigAnalysisRequest, this, &WavePlotWidget::on_analysis);
    connect(m_vb, &InteractionViewBox::sigSelectionChanged, this, &WavePlotWidget::update_selection_rect);

    it.plot_widget = new QCustomPlot(this);
    it.v_layout->addWidget(it.plot_widget);
    QCustomPlot *plot = it.plot_widget;
    plot->setMouseTracking(true);
    plot->setContextMenuPolicy(Qt::NoContextMenu);
    plot->setInteractions(QCP::Interactions());
    plot->setPlottingHint(QCP::phFastPolylines, true);
    if (s_antialiasing) {
        plot->setAntialiasedElements(QCP::aePlottables | QCP::aeFills | QCP::aeItems | QCP::aeScatters);
        plot->setNotAntialiasedElements(QCP::aeAxes | QCP::aeGrid | QCP::aeSubGrid | QCP::aeZeroLine);
    } else {
        plot->setNotAntialiasedElements(QCP::aeAll);
    }
    m_vb->attach(plot);

    it.p1 = plot->axisRect();
    it.x_axis = plot->xAxis;
    it.v_axis = plot->yAxis;
    it.c_axis = plot->yAxis2;

    // Layers: the selection box sits on its own buffer above the grid and below the curves,
    // the crosshair on its own buffer on top, so that either can be redrawn alone.
    plot->addLayer(QStringLiteral("selection"), plot->layer(QStringLiteral("grid")), QCustomPlot::limAbove);
    it.selection_layer = plot->layer(QStringLiteral("selection"));
    it.selection_layer->setMode(QCPLayer::lmBuffered);
    plot->addLayer(QStringLiteral("crosshair"), plot->layer(plot->layerCount() - 1), QCustomPlot::limAbove);
    it.crosshair_layer = plot->layer(QStringLiteral("crosshair"));
    it.crosshair_layer->setMode(QCPLayer::lmBuffered);
    plot->setCurrentLayer(QStringLiteral("main"));

    // Axes: time at the bottom, voltage left, current right; grid lines at the time ticks
    // and at the current ticks.
    it.x_axis->setTicker(QSharedPointer<TimeTicker>::create());
    it.x_axis->ticker()->setTickCount(6);
    it.x_axis->grid()->setVisible(true);
    it.v_axis->grid()->setVisible(false);
    it.c_axis->setVisible(true);
    it.c_axis->setTickLabels(true);
    it.c_axis->grid()->setVisible(true);
    for (QCPAxis *axis : {it.x_axis, it.v_axis, it.c_axis}) {
        axis->grid()->setSubGridVisible(false);
        axis->setSubTicks(false);
        axis->setTickLengthIn(0);
        axis->setTickLengthOut(4);
        axis->setPadding(4);
        axis->setLabelPadding(6);
    }
    it.x_axis->grid()->setZeroLinePen(Qt::NoPen);
    it.c_axis->grid()->setZeroLinePen(Qt::NoPen);
    it.c_axis->setLabel(QStringLiteral("Current (uA)"));
    it.v_axis->setLabel(QStringLiteral("Voltage (V)"));
    it.x_axis->setRange(0.0, 10.0);
    it.v_axis->setRange(0.0, 1.0);
    it.c_axis->setRange(-0.1, 0.1);

    // Voltage items, then current items: each envelope under its mean curve, and the
    // current drawing over the voltage drawing.
    auto makeEnvelope = [&](QCPAxis *valueAxis, QCPGraph *&lower, QCPGraph *&upper) {
        lower = plot->addGraph(it.x_axis, valueAxis);
        upper = plot->addGraph(it.x_axis, valueAxis);
        lower->setPen(Qt::NoPen);
        upper->setPen(Qt::NoPen);
        upper->setBrush(Qt::NoBrush);
        lower->setBrush(QColor(0, 0, 0, 0));
        lower->setChannelFillGraph(upper);
        lower->setVisible(false); // the fill
        upper->setVisible(false); // only the fill's far edge; never drawn on its own
    };
    makeEnvelope(it.v_axis, it.curve_v_min, it.curve_v_max);
    it.curve_v_mean = plot->addGraph(it.x_axis, it.v_axis);
    it.curve_v_mean->setName(QStringLiteral("V_Mean"));
    makeEnvelope(it.c_axis, it.curve_c_min, it.curve_c_max);
    it.curve_c_mean = plot->addGraph(it.x_axis, it.c_axis);
    it.curve_c_mean->setName(QStringLiteral("C_Mean"));
    for (QCPGraph *g : {it.curve_v_min, it.curve_v_max, it.curve_v_mean, it.curve_c_min, it.curve_c_max,
                        it.curve_c_mean}) {
        g->setAdaptiveSampling(true);
        g->setSelectable(QCP::stNone);
    }

    // Selection box: no outline, behind every curve, hidden.
    it.rect_item = new QCPItemRect(plot);
    it.rect_item->setLayer(it.selection_layer);
    it.rect_item->setClipAxisRect(it.p1);
    for (QCPItemPosition *pos : {it.rect_item->topLeft, it.rect_item->bottomRight}) {
        pos->setType(QCPItemPosition::ptPlotCoords);
        pos->setAxes(it.x_axis, it.v_axis);
    }
    it.rect_item->setPen(Qt::NoPen);
    it.rect_item->setSelectable(false);
    it.rect_item->setVisible(false);

    _init_crosshair();
    _init_interaction();
    _init_style();

    connect(&qconfig(), &QConfig::themeChanged, this, [this](Theme) { _on_theme_changed(); });
}

WavePlotWidget::~WavePlotWidget() = default;

QWidget *WavePlotWidget::plot_widget() const { return m_items->plot_widget; }

void WavePlotWidget::_init_crosshair()
{
    Items &it = *m_items;
    QCustomPlot *plot = it.plot_widget;

    it.v_line = new QCPItemStraightLine(plot);
    it.v_line->setLayer(it.crosshair_layer);
    it.v_line->setClipAxisRect(it.p1);
    for (QCPItemPosition *pos : {it.v_line->point1, it.v_line->point2}) {
        pos->setType(QCPItemPosition::ptPlotCoords);
        pos->setAxes(it.x_axis, it.v_axis);
    }
    it.v_line->point1->setCoords(0.0, 0.0);
    it.v_line->point2->setCoords(0.0, 1.0);
    it.v_line->setSelectable(false);
    it.v_line->setVisible(false);

    it.label = new QCPItemText(plot);
    it.label->setLayer(it.crosshair_layer);
    it.label->setClipAxisRect(it.p1);
    it.label->position->setType(QCPItemPosition::ptPlotCoords);
    it.label->position->setAxes(it.x_axis, it.v_axis);
    it.label->setPositionAlignment(Qt::AlignLeft | Qt::AlignTop);
    it.label->setTextAlignment(Qt::AlignLeft);
    QFont font(QStringLiteral("Segoe UI"), 9);
    font.setBold(true);
    it.label->setFont(font);
    it.label->setPadding(QMargins(6, 4, 6, 4));
    it.label->setSelectable(false);
    it.label->setVisible(false);

    // Sample markers on the two mean curves at the sample read out.
    auto makeMarker = [&](QCPAxis *valueAxis) {
        auto *marker = new QCPItemTracer(plot);
        marker->setLayer(it.crosshair_layer);
        marker->setClipAxisRect(it.p1);
        marker->position->setType(QCPItemPosition::ptPlotCoords);
        marker->position->setAxes(it.x_axis, valueAxis);
        marker->setStyle(QCPItemTracer::tsCircle);
        marker->setSize(10);
        marker->setPen(QPen(Qt::white, 1));
        marker->setSelectable(false);
        marker->setVisible(false);
        return marker;
    };
    it.marker_v = makeMarker(it.v_axis);
    it.marker_c = makeMarker(it.c_axis);
}

void WavePlotWidget::_init_interaction()
{
    connect(m_items->plot_widget, &QCustomPlot::mouseMove, this,
            [this](QMouseEvent *event) { _on_mouse_moved(event->position()); });
}

void WavePlotWidget::_init_style()
{
    Items &it = *m_items;
    const PlotThemeColors &colors = THEME_COLORS[isDarkTheme()];

    it.plot_widget->setBackground(QBrush(colors.bg));
    it.p1->setBackground(QBrush(colors.bg));

    const QPen axisPen(colors.fg, 1);
    QColor gridColor = colors.fg;
    gridColor.setAlphaF(GRID_ALPHA / 255.0 * 0.28f);
    QPen gridPen(gridColor, 1, Qt::SolidLine);
    for (QCPAxis *axis : {it.v_axis, it.c_axis, it.x_axis}) { // left, right, bottom
        axis->setBasePen(axisPen);
        axis->setTickPen(axisPen);
        axis->setSubTickPen(axisPen);
        axis->setTickLabelColor(colors.fg);
        axis->setLabelColor(colors.fg);
        axis->grid()->setPen(gridPen);
    }

    it.curve_v_min->setBrush(colors.v_fill);
    it.curve_c_min->setBrush(colors.c_fill);
    it.curve_v_mean->setPen(QPen(colors.v_line, 1.5));
    it.curve_c_mean->setPen(QPen(colors.c_line, 1.5));

    it.v_line->setPen(QPen(CURSOR_LINE_COLOR, 3, Qt::DashLine));
    it.marker_v->setBrush(colors.v_line);
    it.marker_c->setBrush(colors.c_line);
    QColor labelBack = colors.bg;
    labelBack.setAlpha(210);
    it.label->setBrush(labelBack);
    it.label->setPen(Qt::NoPen);

    it.plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

void WavePlotWidget::_on_theme_changed() { _init_style(); }

double WavePlotWidget::get_voltage_limit(double max_val)
{
    if (max_val < 1.0)
        return 1.0;
    for (double s : VOLTAGE_STEPS) {
        if (s * 0.9 < max_val && max_val <= s)
            return s;
        if (max_val <= s * 1.2)
            return max_val * 1.1;
    }
    return max_val * 1.1;
}

void WavePlotWidget::update_data(std::vector<double> t, std::vector<float> v_min, std::vector<float> v_max,
                                 std::vector<float> v_avg, std::vector<float> c_min, std::vector<float> c_max,
                                 std::vector<float> c_avg, bool is_aggregated)
{
    RenderData data;
    data.t = std::move(t);
    data.v_min = std::move(v_min);
    data.v_max = std::move(v_max);
    data.v_avg = std::move(v_avg);
    data.c_min = std::move(c_min);
    data.c_max = std::move(c_max);
    data.c_avg = std::move(c_avg);
    data.is_aggregated = is_aggregated;
    update_data(data);
}

void WavePlotWidget::update_data(const RenderData &data)
{
    m_data = data;
    // The arrays of one update have one length; should they not, only the common part
    // is kept, so that no reading step runs past the end of a shorter array.
    const std::size_t n = std::min({data.t.size(), data.v_min.size(), data.v_max.size(), data.v_avg.size(),
                                    data.c_min.size(), data.c_max.size(), data.c_avg.size()});
    if (n != data.t.size() || n != data.c_avg.size() || n != data.v_avg.size() || n != data.v_min.size()
        || n != data.v_max.size() || n != data.c_min.size() || n != data.c_max.size()) {
        for (auto *a : {&m_data->v_min, &m_data->v_max, &m_data->v_avg, &m_data->c_min, &m_data->c_max,
                        &m_data->c_avg})
            a->resize(n);
        m_data->t.resize(n);
    }
    if (m_data->t.empty())
        return;
    _draw();
    apply_custom_scaling();
    m_items->plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

void WavePlotWidget::_draw()
{
    Items &it = *m_items;
    const RenderData &d = *m_data;
    setCurve(it.curve_v_mean, d.t, d.v_avg, 1.0);
    setCurve(it.curve_c_mean, d.t, d.c_avg, m_unitScale);
    if (d.is_aggregated) {
        setCurve(it.curve_v_min, d.t, d.v_min, 1.0);
        setCurve(it.curve_v_max, d.t, d.v_max, 1.0);
        setCurve(it.curve_c_min, d.t, d.c_min, m_unitScale);
        setCurve(it.curve_c_max, d.t, d.c_max, m_unitScale);
        it.curve_v_min->setVisible(true);
        it.curve_c_min->setVisible(true);
    } else {
        it.curve_v_min->setVisible(false);
        it.curve_c_min->setVisible(false);
    }
}

void WavePlotWidget::apply_custom_scaling()
{
    if (!m_data || m_data->t.empty())
        return;
    Items &it = *m_items;
    const RenderData &d = *m_data;
    const QCPRange xr = it.x_axis->range();
    const auto begin = std::lower_bound(d.t.begin(), d.t.end(), xr.lower) - d.t.begin();
    const auto end = std::lower_bound(d.t.begin(), d.t.end(), xr.upper) - d.t.begin();
    if (end - begin < 2)
        return;
    const auto b = std::size_t(begin);
    const auto e = std::size_t(end);

    // Only finite values count; where none is left the range stays as it was.
    if (const auto vPeak = finiteMax(d.v_max, b, e)) {
        const double vLimit = get_voltage_limit(*vPeak);
        if (std::isfinite(vLimit))
            it.v_axis->setRange(0.0, vLimit);
    }

    std::optional<double> cMax = finiteMax(d.c_max, b, e);
    std::optional<double> cMin = finiteMin(d.c_min, b, e);
    if (!cMax && !cMin)
        return;
    if (!cMax)
        cMax = cMin;
    if (!cMin)
        cMin = cMax;
    const double cAbsPeak = std::max(std::abs(*cMin), std::abs(*cMax));

    QString unit;
    double scale;
    if (cAbsPeak < 1000.0) {
        unit = QStringLiteral("uA");
        scale = 1.0;
    } else if (cAbsPeak < 1000000.0) {
        unit = QStringLiteral("mA");
        scale = 1000.0;
    } else {
        unit = QStringLiteral("A");
        scale = 1000000.0;
    }
    if (unit != m_currentUnit) {
        m_currentUnit = unit;
        m_unitScale = scale;
        it.c_axis->setLabel(QStringLiteral("Current (%1)").arg(unit));
        // Redraw every current curve in the new unit; the nested scaling finds the unit
        // settled and does not nest further.
        _draw();
        apply_custom_scaling();
    }

    const double rangeMin = std::min(0.0, *cMin);
    const double rangeMax = std::max(0.0, *cMax);
    double span = rangeMax - rangeMin;
    if (span <= 0.0)
        span = std::max(0.1 * cAbsPeak, 1.0);
    const double pad = 0.1 * span;
    const double lower = (rangeMin - pad) / m_unitScale;
    const double upper = (rangeMax + pad) / m_unitScale;
    if (std::isfinite(lower) && std::isfinite(upper))
        it.c_axis->setRange(lower, upper);
}

void WavePlotWidget::set_x_range(double min_t, double max_t)
{
    if (!std::isfinite(min_t) || !std::isfinite(max_t))
        return;
    m_items->x_axis->setRange(min_t, max_t);
    m_items->plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

void WavePlotWidget::clear()
{
    Items &it = *m_items;
    m_data.reset();
    for (QCPGraph *g : {it.curve_v_min, it.curve_v_max, it.curve_v_mean, it.curve_c_min, it.curve_c_max,
                        it.curve_c_mean})
        g->data()->clear();
    it.curve_v_min->setVisible(false);
    it.curve_c_min->setVisible(false);
    for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{it.v_line, it.label, it.marker_v,
                                                                          it.marker_c})
        item->setVisible(false);
    it.plot_widget->replot(QCustomPlot::rpQueuedReplot);
}

QPair<double, double> WavePlotWidget::x_view_range() const
{
    const QCPRange r = m_items->x_axis->range();
    return {r.lower, r.upper};
}

QPair<double, double> WavePlotWidget::voltage_view_range() const
{
    const QCPRange r = m_items->v_axis->range();
    return {r.lower, r.upper};
}

QPair<double, double> WavePlotWidget::current_view_range() const
{
    const QCPRange r = m_items->c_axis->range();
    return {r.lower, r.upper};
}

QString WavePlotWidget::current_axis_title() const { return m_items->c_axis->label(); }

bool WavePlotWidget::crosshair_visible() const { return m_items->v_line->visible() && m_items->label->visible(); }

QString WavePlotWidget::crosshair_text() const { return m_items->label->text(); }

double WavePlotWidget::crosshair_time() const { return m_items->crosshair_t; }

bool WavePlotWidget::selection_rect_visible() const { return m_items->rect_item->visible(); }

QRectF WavePlotWidget::selection_rect() const
{
    const QPointF tl = m_items->rect_item->topLeft->coords();
    const QPointF br = m_items->rect_item->bottomRight->coords();
    return QRectF(QPointF(tl.x(), br.y()), QPointF(br.x(), tl.y()));
}

QColor WavePlotWidget::selection_rect_color() const { return m_items->rect_item->brush().color(); }

void WavePlotWidget::_on_mouse_moved(const QPointF &pos)
{
    Items &it = *m_items;
    if (!it.p1->outerRect().contains(pos.toPoint())) {
        const bool wasShown = it.v_line->visible() || it.label->visible();
        for (QCPAbstractItem *item : std::initializer_list<QCPAbstractItem *>{it.v_line, it.label, it.marker_v,
                                                                              it.marker_c})
            item->setVisible(false);
        if (wasShown)
            it.crosshair_layer->replot();
        return;
    }
    if (!m_data || m_data->t.empty())
        return;

    const RenderData &d = *m_data;
    const double x = it.x_axis->pixelToCoord(pos.x());
    const std::size_t idx = nearest_sample_index(d.t, x);
    const double t = d.t[idx];
    const double v = d.v_avg[idx];
    const double c = d.c_avg[idx];

    it.crosshair_t = t;
    it.v_line->point1->setCoords(t, 0.0);
    it.v_line->point2->setCoords(t, 1.0);
    it.v_line->setVisible(true);

    it.label->setColor(THEME_COLORS[isDarkTheme()].fg);
    it.label->setText(readout_text(t, v, c));
    it.label->setVisible(true);

    const QCPRange xr = it.x_axis->range();
    const QCPRange yr = it.v_axis->range();
    it.label->position->setCoords(x + 0.02 * (xr.upper - xr.lower), yr.upper - 0.05 * (yr.upper - yr.lower));

    it.marker_v->position->setCoords(t, finiteOrNaN(v));
    it.marker_c->position->setCoords(t, finiteOrNaN(c / m_unitScale));
    it.marker_v->setVisible(std::isfinite(v) && std::isfinite(t));
    it.marker_c->setVisible(std::isfinite(c) && std::isfinite(t));

    it.crosshair_layer->replot();
}

std::size_t WavePlotWidget::nearest_sample_index(const std::vector<double> &t, double x)
{
    std::size_t idx = std::size_t(std::lower_bound(t.begin(), t.end(), x) - t.begin());
    if (idx == t.size())
        idx = t.size() - 1;
    if (idx > 0 && std::abs(x - t[idx - 1]) < std::abs(x - t[idx]))
        idx -= 1;
    return idx;
}

QString WavePlotWidget::readout_text(double t, double v, double c_ua)
{
    // The unit comes from this value alone, not from the current axis.
    double shown = c_ua;
    QString unit = QStringLiteral("uA");
    if (std::abs(c_ua) >= 1000000.0) {
        shown = c_ua / 1000000.0;
        unit = QStringLiteral("A");
    } else if (std::abs(c_ua) >= 1000.0) {
        shown = c_ua / 1000.0;
        unit = QStringLiteral("mA");
    }
    return QStringLiteral("T: ") + plot_format::fixed(t, 2) + QStringLiteral("s\nV: ") + plot_format::fixed(v, 2)
        + QStringLiteral("V\nI: ") + plot_format::fixed(shown, 2) + unit;
}

void WavePlotWidget::update_selection_rect(double x_start, double x_end, const QString &mode)
{
    Items &it = *m_items;
    if (mode == MODE_NONE) {
        if (it.rect_item->visible()) {
            it.rect_item->setVisible(false);
            it.selection_layer->replot();
        }
        return;
    }
    if (mode == MODE_ZOOM)
        it.rect_item->setBrush(ZOOM_FILL);
    else if (mode == MODE_ANALYSIS)
        it.rect_item->setBrush(ANALYSIS_FILL);
    const QCPRange yr = it.v_axis->range();
    it.rect_item->topLeft->setCoords(x_start, yr.upper);
    it.rect_item->bottomRight->setCoords(x_end, yr.lower);
    it.rect_item->setVisible(true);
    it.selection_layer->replot();
}

void WavePlotWidget::on_analysis(double t_start, double t_end, const QPointF &screen_pos_pointf)
{
    if (!m_data) {
        logger.warning(QStringLiteral("No data available for analysis."));
        Q_EMIT m_vb->sigSelectionChanged(0.0, 0.0, MODE_NONE);
        return;
    }
    const RenderData &d = *m_data;
    const auto idxStart = std::size_t(std::lower_bound(d.t.begin(), d.t.end(), t_start) - d.t.begin());
    const auto idxEnd = std::size_t(std::lower_bound(d.t.begin(), d.t.end(), t_end) - d.t.begin());
    if (idxEnd <= idxStart) {
        logger.warning(QStringLiteral("Analysis selection too small, ignored."));
        return;
    }
    std::vector<double> selV(d.v_avg.begin() + std::ptrdiff_t(idxStart), d.v_avg.begin() + std::ptrdiff_t(idxEnd));
    std::vector<double> selC(d.c_avg.begin() + std::ptrdiff_t(idxStart), d.c_avg.begin() + std::ptrdiff_t(idxEnd));
    if (selV.empty()) {
        logger.warning(QStringLiteral("No data in the selected range for analysis."));
        return;
    }
    std::vector<double> power(selV.size());
    for (std::size_t i = 0; i < selV.size(); ++i)
        power[i] = selV[i] * selC[i] / 1000.0;

    double duration = t_end - t_start;
    if (duration <= 0.0)
        duration = 0.001;
    const double cAvg = meanOf(selC);
    const double energyMah = cAvg * duration / 3600000.0;

    StatsMap stats;
    stats.insert(QStringLiteral("t_start"), t_start);
    stats.insert(QStringLiteral("t_end"), t_end);
    stats.insert(QStringLiteral("duration"), duration);
    stats.insert(QStringLiteral("v_max"), maxOf(selV));
    stats.insert(QStringLiteral("v_avg"), meanOf(selV));
    stats.insert(QStringLiteral("c_max"), maxOf(selC));
    stats.insert(QStringLiteral("c_avg"), cAvg);
    stats.insert(QStringLiteral("p_max"), maxOf(power));
    stats.insert(QStringLiteral("p_avg"), meanOf(power));
    stats.insert(QStringLiteral("energy_mah"), energyMah);

    logger.info(QStringLiteral("Analysis stats: ") + plot_format::mappingText(stats));
    Q_EMIT sigAnalysisDataReady(stats, screen_pos_pointf);
}
