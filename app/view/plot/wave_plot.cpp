#include "wave_plot.h"

#include "crosshair_overlay.h"
#include "interaction_view_box.h"
#include "logger.h"
#include "pixel_map.h"
#include "plot_format.h"
#include "qconfig.h"
#include "span_blend.h"
#include "time_axis_item.h"

#include "qcp.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>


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
        return TimeAxisItem::tickString(tick, m_step);
    }

protected:
    // The labels carry as many decimals as the step between the ticks needs.
    double getTickStep(const QCPRange &range) override
    {
        m_step = QCPAxisTicker::getTickStep(range);
        return m_step;
    }

private:
    double m_step = 1.0;
};

// Where a painter paints onto a 32-bit image that it maps one to one (up to a whole-pixel
// offset, and the half-pixel shift an antialiased QCPPainter adds), the image and the
// device pixels it may touch, so that a drawing can blend straight into the scanlines.
struct DirectTarget
{
    QImage *image = nullptr;
    QPoint origin;        // the device pixel of plot pixel (0, 0)
    QVector<QRect> clips; // device pixels the painter may touch
    QRect bounds;         // their union
};

bool directTarget(QCPPainter *painter, DirectTarget &out)
{
    QPaintEngine *engine = painter->paintEngine();
    QPaintDevice *device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return false;
    auto *image = static_cast<QImage *>(device);
    if (!span_blend::supports(*image) || !qFuzzyCompare(image->devicePixelRatio(), 1.0))
        return false;
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate)
        return false;
    const double shift = painter->antialiasing() ? 0.5 : 0.0;
    const double ox = transform.dx() - shift, oy = transform.dy() - shift;
    const QPoint origin(int(std::lround(ox)), int(std::lround(oy)));
    if (std::abs(ox - origin.x()) > 1e-9 || std::abs(oy - origin.y()) > 1e-9)
        return false;
    QRegion region = engine->systemClip();
    if (region.isEmpty())
        region = image->rect();
    else
        region &= image->rect();
    if (painter->hasClipping())
        region &= transform.mapRect(painter->clipBoundingRect()).toAlignedRect();
    out.image = image;
    out.origin = origin;
    out.clips = QVector<QRect>(region.begin(), region.end());
    out.bounds = region.boundingRect();
    return true;
}

// What QCustomPlot's replot paints into here: nothing is kept. The plot draws its picture
// in its paint event, straight onto the window's backing store, so that a frame costs one
// pass over the pixels and no buffer to clear and copy; replot only lays out the plot and
// asks for the repaint.
class PlaceholderBuffer : public QCPAbstractPaintBuffer
{
public:
    PlaceholderBuffer()
        : QCPAbstractPaintBuffer(QSize(1, 1), 1.0)
        , m_image(1, 1, QImage::Format_RGB32)
    {
    }

    QCPPainter *startPainting() override { return new QCPPainter(&m_image); }
    void draw(QCPPainter *) const override {}
    void clear(const QColor &) override {}
    bool holds(const QPaintDevice *device) const { return device == &m_image; }

protected:
    void reallocateBuffer() override { setInvalidated(); }

private:
    QImage m_image;
};

class GridLines;

// The plotting area: a QCustomPlot that draws in its paint event, only the region asked
// for, onto the device it is painted on.
class PlotCanvas : public QCustomPlot
{
public:
    explicit PlotCanvas(QWidget *parent)
        : QCustomPlot(parent)
        , m_placeholder(new PlaceholderBuffer)
    {
        mPaintBuffers.clear();
        mPaintBuffers.append(m_placeholder);
        setupPaintBuffers();
        connect(this, &QCustomPlot::beforeReplot, this, [this] { m_replotting = true; });
        connect(this, &QCustomPlot::afterReplot, this, [this] {
            showLayers();
            m_replotting = false;
            m_laidOut = false;
        });
    }

    // Whether a painter is one that replot hands to the layers (their drawing is dropped).
    bool isPlaceholder(const QCPPainter *painter) const
    {
        return std::any_of(mPaintBuffers.cbegin(), mPaintBuffers.cend(), [painter](const auto &buffer) {
            const auto *placeholder = dynamic_cast<const PlaceholderBuffer *>(buffer.data());
            return placeholder && placeholder->holds(painter->device());
        });
    }

    void setGridLines(GridLines *lines) { m_gridLines = lines; }
    // Whether this paint has laid the grid lines down with the background already.
    bool gridWithBackground() const { return m_gridWithBackground; }

protected:
    void paintEvent(QPaintEvent *event) override;

    // Lays out the plot, once per replot. Replot lays it out and then hands every layer the
    // stand-in buffer, which keeps nothing: the layers stay hidden for that pass (the axes
    // and the grid would lay out and draw their texts and lines for nothing), and the
    // paint the replot asks for draws with the layout it has just made. A paint outside a
    // replot (an export, an expose) lays the plot out itself.
    void updateLayout() override
    {
        if ((m_replotting && m_laidOut) || m_paintLaidOut)
            return;
        QCustomPlot::updateLayout();
        if (!m_replotting)
            return;
        m_laidOut = true;
        for (QCPLayer *layer : std::as_const(mLayers)) {
            if (layer->visible()) {
                layer->setVisible(false);
                m_hidden.push_back(layer);
            }
        }
    }

private:
    void showLayers()
    {
        for (QCPLayer *layer : m_hidden)
            layer->setVisible(true);
        m_hidden.clear();
    }

    // Whether nothing is drawn between the background and the grid layer: no background
    // picture, and below the grid layer only axis rects without a background of their own.
    bool nothingUnderGrid(const QCPLayer *gridLayer) const
    {
        if (!mBackgroundPixmap.isNull())
            return false;
        for (const QCPLayer *layer : mLayers) {
            if (layer == gridLayer)
                return true;
            if (!layer->visible())
                continue;
            for (QCPLayerable *child : layer->children()) {
                if (!child->realVisibility())
                    continue;
                const auto *rect = qobject_cast<const QCPAxisRect *>(child);
                if (!rect || rect->backgroundBrush().style() != Qt::NoBrush || !rect->background().isNull())
                    return false;
            }
        }
        return false;
    }

    QSharedPointer<PlaceholderBuffer> m_placeholder;
    GridLines *m_gridLines = nullptr;
    bool m_gridWithBackground = false; // this paint laid the grid lines down with the fill
    bool m_paintLaidOut = false;       // this paint has laid the plot out before its fill
    bool m_replotting = false; // between beforeReplot and afterReplot
    bool m_laidOut = false;    // this replot has laid the plot out
    std::vector<QCPLayer *> m_hidden; // layers hidden for the stand-in pass
};

bool isPlaceholder(const QCPPainter *painter, const QCustomPlot *plot)
{
    const auto *canvas = dynamic_cast<const PlotCanvas *>(plot);
    return canvas && canvas->isPlaceholder(painter);
}

// QCPGrid's own drawing, for the grid lines that cannot go straight into the scanlines.
struct GridAccess : QCPGrid
{
    using QCPGrid::applyDefaultAntialiasingHint;
    using QCPGrid::draw;
};

// The grid lines of the axes, in their place on the grid layer. The axes' grids themselves
// live on a hidden layer: where the painter maps one to one onto a 32-bit image, their
// lines are blended straight into the scanlines, each line over exactly the pixels and in
// the order QCPGrid has QPainter draw them (whole-pixel lines of width one from end to end,
// at the rounded tick position); anywhere else, and for any grid that is not a plain
// aliased solid line of width one (a sub grid, a zero line, antialiasing), QCPGrid draws.
class GridLines : public QCPLayerable
{
public:
    GridLines(QCustomPlot *plot, QList<QCPGrid *> grids)
        : QCPLayerable(plot, QStringLiteral("grid"))
        , m_grids(std::move(grids))
    {
    }

    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }

    // The device pixels of every grid line this layerable would draw with `painter` (in
    // its state before the layer loop), in drawing order; false where a grid would not go
    // straight into the scanlines.
    bool directLines(QCPPainter *painter, std::vector<span_blend::Span> &out) const
    {
        out.clear();
        if (!realVisibility())
            return true;
        // The painter as the layer loop hands it over.
        painter->save();
        painter->setClipRect(clipRect().translated(0, -1));
        bool direct = true;
        for (QCPGrid *grid : m_grids) {
            if (!shown(grid))
                continue;
            painter->save();
            (grid->*(&GridAccess::applyDefaultAntialiasingHint))(painter);
            direct = collect(grid, painter, out);
            painter->restore();
            if (!direct)
                break;
        }
        painter->restore();
        if (!direct)
            out.clear();
        return direct;
    }

protected:
    void applyDefaultAntialiasingHint(QCPPainter *) const override {}

    void draw(QCPPainter *painter) override
    {
        const auto *canvas = dynamic_cast<const PlotCanvas *>(mParentPlot);
        if (isPlaceholder(painter, mParentPlot) || (canvas && canvas->gridWithBackground()))
            return;
        std::vector<span_blend::Span> spans;
        for (QCPGrid *grid : m_grids) {
            if (!shown(grid))
                continue;
            painter->save();
            (grid->*(&GridAccess::applyDefaultAntialiasingHint))(painter);
            spans.clear();
            QImage *image = nullptr;
            if (collect(grid, painter, spans, &image)) {
                for (const span_blend::Span &span : spans)
                    span_blend::blend_rect(*image, span.rect, span.premultiplied);
            } else {
                (grid->*(&GridAccess::draw))(painter);
            }
            painter->restore();
        }
    }

private:
    // As the grid layer would draw a grid: only while it and its axis are shown.
    static bool shown(const QCPGrid *grid)
    {
        return grid->visible() && grid->parentLayerable() && grid->parentLayerable()->realVisibility();
    }

    // Appends the device pixels of the grid's lines (each line limited to each part of the
    // painter's clip) in drawing order; false where the grid does not go straight into the
    // scanlines of the painter's device.
    static bool collect(QCPGrid *grid, QCPPainter *painter, std::vector<span_blend::Span> &out,
                        QImage **image = nullptr)
    {
        auto *axis = qobject_cast<QCPAxis *>(grid->parentLayerable());
        const QPen pen = grid->pen();
        if (!axis || !axis->axisRect() || painter->antialiasing() || painter->modes().testFlag(QCPPainter::pmVectorized)
            || painter->compositionMode() != QPainter::CompositionMode_SourceOver || pen.style() != Qt::SolidLine
            || pen.capStyle() != Qt::SquareCap || pen.brush().style() != Qt::SolidPattern || pen.widthF() > 1.0
            || !pen.brush().transform().isIdentity() || (axis->subTicks() && grid->subGridVisible()))
            return false;
        const QCPRange range = axis->range();
        if (grid->zeroLinePen().style() != Qt::NoPen && range.lower < 0 && range.upper > 0)
            return false;
        DirectTarget target;
        if (!directTarget(painter, target))
            return false;
        if (image)
            *image = target.image;
        const QRgb colour = qPremultiply(pen.color().rgba());
        const QRect rect = axis->axisRect()->rect();
        const bool vertical = axis->orientation() == Qt::Horizontal; // lines across a horizontal axis
        const QVector<double> ticks = axis->tickVector();
        for (double tick : ticks) {
            // QCPPainter draws an aliased line at the rounded ends of its QLineF.
            const int at = qRound(axis->coordToPixel(tick));
            const QRect line = vertical ? QRect(QPoint(at, rect.top()), QPoint(at, rect.bottom()))
                                        : QRect(QPoint(rect.left(), at), QPoint(rect.right(), at));
            const QRect device = line.translated(target.origin);
            for (const QRect &clip : target.clips) {
                const QRect part = device & clip;
                if (!part.isEmpty())
                    out.push_back({part, colour});
            }
        }
        return true;
    }

    QList<QCPGrid *> m_grids;
};

void PlotCanvas::paintEvent(QPaintEvent *event)
{
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    showLayers();
    // The background straight into the scanlines where it can go there: the raster
    // engine hands a fill of this size to worker threads, which costs more than the fill.
    DirectTarget target;
    if (mBackgroundBrush.style() == Qt::SolidPattern && mBackgroundBrush.color().alpha() == 255
        && directTarget(&painter, target)) {
        // Where nothing lies between them, the grid lines go down with the background,
        // each row's right after its fill (the layout they need is made first).
        thread_local std::vector<span_blend::Span> lines;
        lines.clear();
        if (m_gridLines && nothingUnderGrid(m_gridLines->layer())) {
            if (!(m_replotting && m_laidOut)) {
                QCustomPlot::updateLayout();
                m_paintLaidOut = true;
            }
            m_gridWithBackground = m_gridLines->directLines(&painter, lines);
        }
        const QRect dirty = event->rect().translated(target.origin);
        // (every line pixel lies in the area filled, or the lines are drawn by themselves)
        for (const span_blend::Span &line : lines) {
            if (std::none_of(target.clips.cbegin(), target.clips.cend(),
                             [&](const QRect &clip) { return (clip & dirty).contains(line.rect); })) {
                m_gridWithBackground = false;
                lines.clear();
                break;
            }
        }
        for (const QRect &clip : target.clips)
            span_blend::fill_opaque(*target.image, clip & dirty, mBackgroundBrush.color().rgb(), lines.data(),
                                    int(lines.size()));
    } else if (mBackgroundBrush.style() != Qt::NoBrush) {
        painter.fillRect(event->rect(), mBackgroundBrush);
    }
    draw(&painter);
    m_gridWithBackground = false;
    m_paintLaidOut = false;
}

// A min/max envelope: the area between its lower and upper edge, filled with a translucent
// colour. Drawn column by column over the pixels of the plot area, which costs a pass over
// the visible points and the columns instead of a polygon rasterisation of the whole area.
// Where the device allows (the screen, a grab) the columns are blended straight into its
// scanlines; elsewhere (an export, a scaled screen) they go through an image of the
// envelope rows.
class EnvelopeFill : public QCPAbstractItem
{
public:
    EnvelopeFill(QCustomPlot *plot, QCPAxis *keyAxis, QCPAxis *valueAxis)
        : QCPAbstractItem(plot)
        , m_keyAxis(keyAxis)
        , m_valueAxis(valueAxis)
    {
        setClipToAxisRect(true);
        setClipAxisRect(keyAxis->axisRect());
        setSelectable(false);
    }

    void setData(const std::vector<double> &t, const std::vector<float> &lower, const std::vector<float> &upper,
                 double divisor)
    {
        const std::size_t n = t.size();
        m_t.assign(t.begin(), t.end());
        m_lower.resize(n);
        m_upper.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            m_lower[i] = double(lower[i]) / divisor;
            m_upper[i] = double(upper[i]) / divisor;
        }
    }
    void clearData()
    {
        m_t.clear();
        m_lower.clear();
        m_upper.clear();
    }
    std::size_t size() const { return m_t.size(); }
    double lowerAt(std::size_t i) const { return m_lower[i]; }
    double upperAt(std::size_t i) const { return m_upper[i]; }

    void setColor(const QColor &color) { m_color = color; }
    QColor color() const { return m_color; }

    double selectTest(const QPointF &, bool, QVariant *) const override { return -1; }

protected:
    // The columns cover whole pixels: there are no edges to smooth, and an antialiased
    // painter would be shifted by half a pixel.
    void applyDefaultAntialiasingHint(QCPPainter *painter) const override { painter->setAntialiasing(false); }

    void draw(QCPPainter *painter) override
    {
        if (m_t.empty() || m_color.alpha() == 0 || isPlaceholder(painter, mParentPlot))
            return;
        // Only the columns the painter may touch: a repaint of a small region (under the
        // crosshair) walks only the points over it.
        QRect area = clipRect();
        DirectTarget target;
        const bool direct = !painter->antialiasing() && directTarget(painter, target);
        if (direct)
            area &= target.bounds.translated(-target.origin);
        const int left = area.left();
        const int columns = area.width();
        if (columns <= 0)
            return;
        m_top.assign(std::size_t(columns), std::numeric_limits<int>::max());
        m_bottom.assign(std::size_t(columns), std::numeric_limits<int>::min());
        const double yMin = area.top() - 2.0, yMax = area.bottom() + 2.0;
        const auto clampY = [&](double y) { return pixel_map::round_int(std::clamp(y, yMin, yMax)); };
        const auto mark = [&](int column, double yA, double yB) {
            const int c = column - left;
            if (c < 0 || c >= columns)
                return;
            const int a = clampY(std::min(yA, yB)), b = clampY(std::max(yA, yB));
            m_top[std::size_t(c)] = std::min(m_top[std::size_t(c)], a);
            m_bottom[std::size_t(c)] = std::max(m_bottom[std::size_t(c)], b);
        };

        // The points over these columns and one neighbour on each side.
        const QCPRange keys = m_keyAxis->range();
        const double kA = m_keyAxis->pixelToCoord(left - 1), kB = m_keyAxis->pixelToCoord(left + columns);
        const double lowKey = std::max(keys.lower, std::min(kA, kB)), highKey = std::min(keys.upper, std::max(kA, kB));
        std::size_t first = std::size_t(std::lower_bound(m_t.begin(), m_t.end(), lowKey) - m_t.begin());
        std::size_t last = std::size_t(std::upper_bound(m_t.begin(), m_t.end(), highKey) - m_t.begin());
        first = first > 0 ? first - 1 : 0;
        last = std::min(last + 1, m_t.size());

        // The axes' own mapping, inline where it is linear (the same numbers).
        pixel_map::AxisMap keyMap, valueMap;
        const bool inlineMaps = pixel_map::axis_map(*m_keyAxis, keyMap) && pixel_map::axis_map(*m_valueAxis, valueMap);
        bool havePrev = false;
        double prevX = 0, prevLo = 0, prevHi = 0;
        for (std::size_t i = first; i < last; ++i) {
            const double x = inlineMaps ? keyMap(m_t[i]) : m_keyAxis->coordToPixel(m_t[i]);
            const double lo = inlineMaps ? valueMap(m_lower[i]) : m_valueAxis->coordToPixel(m_lower[i]);
            const double hi = inlineMaps ? valueMap(m_upper[i]) : m_valueAxis->coordToPixel(m_upper[i]);
            if (!std::isfinite(x) || !std::isfinite(lo) || !std::isfinite(hi)) {
                havePrev = false; // a gap
                continue;
            }
            const double xc = std::clamp(x, double(left - 1), double(left + columns));
            mark(pixel_map::round_int(xc), lo, hi);
            if (havePrev && x > prevX) {
                // the columns between the previous point and this one, interpolated
                const int c0 = std::max(pixel_map::round_int(prevX) + 1, left);
                const int c1 = std::min(pixel_map::round_int(x) - 1, left + columns - 1);
                const double span = x - prevX;
                for (int c = c0; c <= c1; ++c) {
                    const double f = (c - prevX) / span;
                    mark(c, prevLo + (lo - prevLo) * f, prevHi + (hi - prevHi) * f);
                }
            }
            havePrev = true;
            prevX = x;
            prevLo = lo;
            prevHi = hi;
        }

        int top = std::numeric_limits<int>::max(), bottom = std::numeric_limits<int>::min();
        for (int c = 0; c < columns; ++c) {
            if (m_top[std::size_t(c)] <= m_bottom[std::size_t(c)]) {
                top = std::min(top, m_top[std::size_t(c)]);
                bottom = std::max(bottom, m_bottom[std::size_t(c)]);
            }
        }
        if (top > bottom)
            return;
        const quint32 pixel = qPremultiply(m_color.rgba());

        if (direct) {
            drawDirect(target, left, columns, top, bottom, pixel);
            return;
        }

        // Paint the columns into an image of the envelope's bounding rows and blend that
        // once: one blend call instead of one rectangle fill per column (the raster engine
        // hands every tall fill to its worker threads, which costs far more than the fill).
        const int rows = bottom - top + 1;
        if (m_image.width() < columns || m_image.height() < rows)
            m_image = QImage(columns, std::max(rows, area.height() + 5), QImage::Format_ARGB32_Premultiplied);
        m_image.fill(Qt::transparent);
        for (int c = 0; c < columns; ++c) {
            if (m_top[std::size_t(c)] <= m_bottom[std::size_t(c)]) { // empty columns stay empty
                m_top[std::size_t(c)] -= top;
                m_bottom[std::size_t(c)] -= top;
            }
        }
        span_blend::blend_columns(m_image, 0, columns, m_top.data(), m_bottom.data(), 0, rows - 1, pixel);
        painter->drawImage(QPoint(left, top), m_image, QRect(0, 0, columns, rows));
    }

private:
    // Blends the columns straight into the device when it is an image that the painter maps
    // one to one; false when it is not.
    void drawDirect(const DirectTarget &target, int left, int columns, int top, int bottom, quint32 pixel);

    QCPAxis *m_keyAxis;
    QCPAxis *m_valueAxis;
    std::vector<double> m_t, m_lower, m_upper;
    std::vector<int> m_top, m_bottom;
    QImage m_image;
    QColor m_color = QColor(0, 0, 0, 0);
};

void EnvelopeFill::drawDirect(const DirectTarget &target, int left, int columns, int top, int bottom, quint32 pixel)
{
    const QPoint o = target.origin;
    for (int c = 0; c < columns; ++c) {
        if (m_top[std::size_t(c)] <= m_bottom[std::size_t(c)]) { // empty columns stay empty
            m_top[std::size_t(c)] += o.y();
            m_bottom[std::size_t(c)] += o.y();
        }
    }
    const int deviceLeft = left + o.x();
    for (const QRect &clip : target.clips) {
        const int c0 = std::max(0, clip.left() - deviceLeft);
        const int c1 = std::min(columns, clip.right() + 1 - deviceLeft);
        if (c0 >= c1)
            continue;
        span_blend::blend_columns(*target.image, deviceLeft + c0, c1 - c0, m_top.data() + c0, m_bottom.data() + c0,
                                  std::max(top + o.y(), clip.top()), std::min(bottom + o.y(), clip.bottom()), pixel);
    }
}

// A mean curve: a plain line graph. Where the device allows, the line is laid down column
// by column (the vertical extent of the line of the pen's width over each pixel column,
// with the end pixels weighted when antialiased), which costs a pass over the visible
// points and the columns; elsewhere QCustomPlot draws it.
class MeanCurve : public QCPGraph
{
public:
    MeanCurve(QCPAxis *keyAxis, QCPAxis *valueAxis)
        : QCPGraph(keyAxis, valueAxis)
    {
    }

protected:
    void draw(QCPPainter *painter) override
    {
        if (!isPlaceholder(painter, mParentPlot) && !drawDirect(painter))
            QCPGraph::draw(painter);
    }

private:
    bool drawDirect(QCPPainter *painter)
    {
        QCPAxis *keyAxis = mKeyAxis.data();
        QCPAxis *valueAxis = mValueAxis.data();
        if (!keyAxis || !valueAxis || keyAxis->orientation() != Qt::Horizontal || keyAxis->rangeReversed()
            || mLineStyle != lsLine || mScatterStyle.shape() != QCPScatterStyle::ssNone
            || mBrush.style() != Qt::NoBrush || mPen.style() != Qt::SolidLine || !selection().isEmpty())
            return false;
        DirectTarget target;
        if (!directTarget(painter, target))
            return false;
        const QRect clip = target.bounds;
        if (mDataContainer->isEmpty() || clip.isEmpty())
            return true;
        const QPoint o = target.origin;
        const int left = clip.left();
        const int columns = clip.width();
        m_top.assign(std::size_t(columns), std::numeric_limits<float>::infinity());
        m_bottom.assign(std::size_t(columns), -std::numeric_limits<float>::infinity());
        float *tops = m_top.data();
        float *bottoms = m_bottom.data();
        // Centre of the line over column c: tops[c] .. bottoms[c], before the pen's width.
        const auto mark = [&](int c, double yA, double yB) {
            c -= left;
            if (c < 0 || c >= columns)
                return;
            tops[c] = std::min(tops[c], float(std::min(yA, yB)));
            bottoms[c] = std::max(bottoms[c], float(std::max(yA, yB)));
        };
        // Rows far outside the clip are all alike.
        const double yLow = clip.top() - 4.0, yHigh = clip.bottom() + 5.0;
        const double xLow = left - 2.0, xHigh = left + columns + 2.0;
        // Half the pen's width. A column takes the line where it passes within half a pen
        // width of the column's centre, so steep parts are as wide as flat parts are tall.
        const double half = std::max(mPen.widthF(), 1.0) / 2.0;
        const double reach = half - 0.5;

        // Device coordinates. An antialiased painter puts the centre of a pixel at integer
        // plot coordinates (QCPPainter shifts it by half a pixel); an aliased one does not,
        // and fills the pixels whose centres the line covers, as the raster engine does.
        const double shift = painter->antialiasing() ? 0.5 : 0.0;
        const double ox = o.x() + shift, oy = o.y() + shift;
        // The points over the columns the painter may touch, and one neighbour on each side.
        const QCPRange keys = keyAxis->range();
        const double kA = keyAxis->pixelToCoord(left - o.x() - 1), kB = keyAxis->pixelToCoord(left - o.x() + columns);
        auto it = mDataContainer->findBegin(std::max(keys.lower, std::min(kA, kB)), true);
        const auto end = mDataContainer->findEnd(std::min(keys.upper, std::max(kA, kB)), true);
        // The axes' own mapping, inline where it is linear (the same numbers).
        pixel_map::AxisMap keyMap, valueMap;
        const bool inlineMaps = pixel_map::axis_map(*keyAxis, keyMap) && pixel_map::axis_map(*valueAxis, valueMap);
        bool havePrev = false;
        double px = 0, py = 0;
        for (; it != end; ++it) {
            const double x = (inlineMaps ? keyMap(it->key) : keyAxis->coordToPixel(it->key)) + ox;
            const double yRaw = (inlineMaps ? valueMap(it->value) : valueAxis->coordToPixel(it->value)) + oy;
            if (!std::isfinite(x) || !std::isfinite(yRaw)) {
                havePrev = false; // a gap
                continue;
            }
            const double y = std::clamp(yRaw, yLow, yHigh);
            const double x0 = havePrev ? std::min(px, x) : x;
            const double y0 = havePrev && px < x ? py : y;
            const double slope = havePrev && px < x ? (y - py) / (x - px) : 0.0;
            // the part of the segment (or the lone point) near each column it passes
            const int c0 = pixel_map::floor_int(std::max(x0 - reach, xLow));
            const int c1 = pixel_map::floor_int(std::min(x + reach, xHigh));
            for (int c = c0; c <= c1; ++c) {
                if (havePrev && !(px < x)) {
                    mark(c, py, y); // a vertical step
                    continue;
                }
                const double xa = std::clamp(c - reach, x0, x), xb = std::clamp(c + 1 + reach, x0, x);
                mark(c, y0 + (xa - x0) * slope, y0 + (xb - x0) * slope);
            }
            havePrev = true;
            px = x;
            py = y;
        }
        for (int c = 0; c < columns; ++c) {
            tops[c] -= float(half);
            bottoms[c] += float(half);
        }
        const QRgb colour = qPremultiply(mPen.color().rgba());
        for (const QRect &part : target.clips)
            span_blend::blend_column_extents(*target.image, left, columns, tops, bottoms, part, colour,
                                             painter->antialiasing());
        return true;
    }

    std::vector<float> m_top, m_bottom;
};

inline double finiteOrNaN(double v) { return std::isfinite(v) ? v : qQNaN(); }

// Non-finite values become gaps in the curve.
// The points are written in place when the curve keeps its length (as it does from one
// live update to the next), so an update allocates nothing.
void setCurve(QCPGraph *graph, const std::vector<double> &t, const std::vector<float> &values, double divisor)
{
    const auto pointAt = [&](std::size_t i) {
        const double key = t[i];
        const double value = std::isfinite(key) ? finiteOrNaN(double(values[i]) / divisor) : qQNaN();
        return QCPGraphData(key, value);
    };
    const QSharedPointer<QCPGraphDataContainer> data = graph->data();
    if (std::size_t(data->size()) == t.size()) {
        std::size_t i = 0;
        for (auto it = data->begin(); it != data->end(); ++it, ++i)
            *it = pointAt(i);
        return;
    }
    QVector<QCPGraphData> points(qsizetype(t.size()));
    for (std::size_t i = 0; i < t.size(); ++i)
        points[qsizetype(i)] = pointAt(i);
    data->set(points, true);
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
    PlotCanvas *plot_widget = nullptr;
    QCPAxisRect *p1 = nullptr;
    QCPAxis *x_axis = nullptr;
    QCPAxis *v_axis = nullptr; // left, volts
    QCPAxis *c_axis = nullptr; // right, current unit
    // An envelope holds its minimum and maximum curve and fills the area between them.
    EnvelopeFill *fill_v = nullptr;
    QCPGraph *curve_v_mean = nullptr;
    EnvelopeFill *fill_c = nullptr;
    QCPGraph *curve_c_mean = nullptr;
    QCPItemRect *rect_item = nullptr;
    // The cursor line, the readout text and the sample markers.
    CrosshairOverlay *crosshair = nullptr;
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

    it.plot_widget = new PlotCanvas(this);
    it.v_layout->addWidget(it.plot_widget);
    QCustomPlot *plot = it.plot_widget;
    plot->setMouseTracking(true);
    plot->setAttribute(Qt::WA_OpaquePaintEvent); // the plot paints its own opaque background
    // A right drag is an analysis: no context menu here, and none handed on to the parent.
    plot->setContextMenuPolicy(Qt::PreventContextMenu);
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

    // No buffered layers: the plot draws in its paint event, straight onto the window. The
    // selection box is drawn above the grid and below the curves; the crosshair lives in its
    // own overlay widget and never needs a replot.
    plot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    plot->addLayer(QStringLiteral("selection"), plot->layer(QStringLiteral("grid")), QCustomPlot::limAbove);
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
    // The grids draw through one layerable of the grid layer (straight into the scanlines
    // where it can); they themselves move to a hidden layer below it, in the same order.
    {
        QCPLayer *gridLayer = plot->layer(QStringLiteral("grid"));
        plot->addLayer(QStringLiteral("axis grids"), gridLayer, QCustomPlot::limBelow);
        QCPLayer *hidden = plot->layer(QStringLiteral("axis grids"));
        hidden->setVisible(false);
        QList<QCPGrid *> grids;
        for (QCPLayerable *child : gridLayer->children()) {
            if (auto *grid = qobject_cast<QCPGrid *>(child))
                grids.append(grid);
        }
        for (QCPGrid *grid : grids)
            grid->setLayer(hidden);
        it.plot_widget->setGridLines(new GridLines(plot, grids));
    }
    it.c_axis->setLabel(QStringLiteral("Current (uA)"));
    it.v_axis->setLabel(QStringLiteral("Voltage (V)"));
    it.x_axis->setRange(0.0, 10.0);
    it.v_axis->setRange(0.0, 1.0);
    it.c_axis->setRange(-0.1, 0.1);

    // Voltage items, then current items: each envelope under its mean curve, and the
    // current drawing over the voltage drawing.
    it.fill_v = new EnvelopeFill(plot, it.x_axis, it.v_axis);
    it.fill_v->setVisible(false);
    it.curve_v_mean = new MeanCurve(it.x_axis, it.v_axis);
    it.curve_v_mean->setName(QStringLiteral("V_Mean"));
    it.fill_c = new EnvelopeFill(plot, it.x_axis, it.c_axis);
    it.fill_c->setVisible(false);
    it.curve_c_mean = new MeanCurve(it.x_axis, it.c_axis);
    it.curve_c_mean->setName(QStringLiteral("C_Mean"));
    for (QCPGraph *g : {it.curve_v_mean, it.curve_c_mean}) {
        g->setAdaptiveSampling(true);
        g->setSelectable(QCP::stNone);
    }

    // Selection box: no outline, behind every curve, hidden.
    it.rect_item = new QCPItemRect(plot);
    it.rect_item->setLayer(QStringLiteral("selection"));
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
    it.crosshair = new CrosshairOverlay(it.plot_widget);
    it.crosshair->set_antialiased_markers(s_antialiasing);
    it.crosshair->hide_readout();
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

    m_bg = colors.bg;
    it.plot_widget->setBackground(QBrush(colors.bg));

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

    it.fill_v->setColor(colors.v_fill);
    it.fill_c->setColor(colors.c_fill);
    it.curve_v_mean->setPen(QPen(colors.v_line, 1.5));
    it.curve_c_mean->setPen(QPen(colors.c_line, 1.5));

    it.crosshair->set_line_pen(QPen(CURSOR_LINE_COLOR, 3, Qt::DashLine));
    QColor labelBack = colors.bg;
    labelBack.setAlpha(210);
    it.crosshair->set_colors(colors.v_line, colors.c_line, labelBack);
    // The text shown takes the new theme together with its box, so it stays readable.
    it.crosshair->set_text_color(colors.fg);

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
    _update(std::move(data));
}

void WavePlotWidget::update_data(const RenderData &data) { _update(RenderData(data)); }

void WavePlotWidget::_update(RenderData &&data)
{
    m_data = std::move(data);
    // The arrays of one update have one length; should they not, only the common part
    // is kept, so that no reading step runs past the end of a shorter array.
    RenderData &d = *m_data;
    const std::size_t n = std::min({d.t.size(), d.v_min.size(), d.v_max.size(), d.v_avg.size(), d.c_min.size(),
                                    d.c_max.size(), d.c_avg.size()});
    d.t.resize(n);
    for (auto *a : {&d.v_min, &d.v_max, &d.v_avg, &d.c_min, &d.c_max, &d.c_avg})
        a->resize(n);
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
        it.fill_v->setData(d.t, d.v_min, d.v_max, 1.0);
        it.fill_c->setData(d.t, d.c_min, d.c_max, m_unitScale);
        it.fill_v->setVisible(true);
        it.fill_c->setVisible(true);
    } else {
        // The envelopes keep their old points but stay hidden.
        it.fill_v->setVisible(false);
        it.fill_c->setVisible(false);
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
        it.crosshair->set_current_scale(m_unitScale);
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
    it.curve_v_mean->data()->clear();
    it.curve_c_mean->data()->clear();
    it.fill_v->clearData();
    it.fill_c->clearData();
    it.fill_v->setVisible(false);
    it.fill_c->setVisible(false);
    it.crosshair->hide_readout();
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

bool WavePlotWidget::envelopes_visible() const { return m_items->fill_v->visible() && m_items->fill_c->visible(); }

std::vector<double> WavePlotWidget::drawn_curve(const QString &name) const
{
    const Items &it = *m_items;
    std::vector<double> out;
    const auto fromGraph = [&out](const QCPGraph *g) {
        for (auto p = g->data()->constBegin(); p != g->data()->constEnd(); ++p)
            out.push_back(p->value);
    };
    const auto fromFill = [&out](const EnvelopeFill *f, bool upper) {
        for (std::size_t i = 0; i < f->size(); ++i)
            out.push_back(upper ? f->upperAt(i) : f->lowerAt(i));
    };
    if (name == QLatin1String("v_mean"))
        fromGraph(it.curve_v_mean);
    else if (name == QLatin1String("c_mean"))
        fromGraph(it.curve_c_mean);
    else if (name == QLatin1String("v_min") || name == QLatin1String("v_max"))
        fromFill(it.fill_v, name == QLatin1String("v_max"));
    else if (name == QLatin1String("c_min") || name == QLatin1String("c_max"))
        fromFill(it.fill_c, name == QLatin1String("c_max"));
    return out;
}

PlotThemeColors WavePlotWidget::applied_colors() const
{
    const Items &it = *m_items;
    return PlotThemeColors{m_bg,
                           it.x_axis->basePen().color(), it.curve_v_mean->pen().color(), it.fill_v->color(),
                           it.curve_c_mean->pen().color(), it.fill_c->color()};
}

QString WavePlotWidget::current_axis_title() const { return m_items->c_axis->label(); }

bool WavePlotWidget::crosshair_visible() const { return m_items->crosshair->readout_visible(); }

QString WavePlotWidget::crosshair_text() const { return m_items->crosshair->readout().text; }

QColor WavePlotWidget::crosshair_text_color() const { return m_items->crosshair->readout().text_color; }

double WavePlotWidget::crosshair_time() const { return m_items->crosshair->readout().t; }

QRect WavePlotWidget::crosshair_label_rect() const { return m_items->crosshair->label_rect(); }

QPointF WavePlotWidget::crosshair_current_marker() const { return m_items->crosshair->current_marker_center(); }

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
        it.crosshair->hide_readout();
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

    const QCPRange xr = it.x_axis->range();
    const QCPRange yr = it.v_axis->range();
    CrosshairOverlay::Readout readout;
    readout.t = t;
    readout.cursor_x = x;
    readout.label_x = x + 0.02 * (xr.upper - xr.lower);
    readout.label_y = yr.upper - 0.05 * (yr.upper - yr.lower);
    readout.v = v;
    readout.c_ua = c;
    readout.text = readout_text(t, v, c);
    readout.text_color = THEME_COLORS[isDarkTheme()].fg;
    it.crosshair->show_readout(readout);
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
    double value = c_ua;
    QString unit = QStringLiteral("uA");
    if (std::abs(c_ua) >= 1000000.0) {
        value = c_ua / 1000000.0;
        unit = QStringLiteral("A");
    } else if (std::abs(c_ua) >= 1000.0) {
        value = c_ua / 1000.0;
        unit = QStringLiteral("mA");
    }
    return QStringLiteral("T: ") + plot_format::shown(t, 2) + QStringLiteral("s\nV: ") + plot_format::shown(v, 2)
        + QStringLiteral("V\nI: ") + plot_format::shown(value, 2) + unit;
}

void WavePlotWidget::update_selection_rect(double x_start, double x_end, const QString &mode)
{
    Items &it = *m_items;
    if (mode == MODE_NONE) {
        if (it.rect_item->visible()) {
            it.rect_item->setVisible(false);
            it.plot_widget->replot(QCustomPlot::rpQueuedReplot);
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
    it.plot_widget->replot(QCustomPlot::rpQueuedReplot);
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
