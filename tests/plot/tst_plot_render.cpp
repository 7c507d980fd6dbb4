#include "plot_test_util.h"

#include "interaction_view_box.h"
#include "qconfig.h"

#include <QDir>
#include <QImage>
#include <QPicture>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

using plot_test::customPlot;
using plot_test::pixelAt;

namespace {

// Colour of `over` with its alpha laid on an opaque `under`.
QColor blend(const QColor &over, const QColor &under)
{
    const double a = over.alphaF();
    return QColor::fromRgbF(float(over.redF() * a + under.redF() * (1 - a)),
                            float(over.greenF() * a + under.greenF() * (1 - a)),
                            float(over.blueF() * a + under.blueF() * (1 - a)));
}

int countNear(const QImage &img, const QColor &colour, int tolerance)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            if (qAbs(qRed(line[x]) - colour.red()) <= tolerance && qAbs(qGreen(line[x]) - colour.green()) <= tolerance
                && qAbs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

// Largest channel difference between two images of one size (255 when the sizes differ).
int maxDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return 255;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    }
    return worst;
}

} // namespace

// Renders the plot offscreen with raw and aggregated data in both themes, checks the
// picture and writes it as plot-<theme>-<kind>.png into the working directory (and into
// ZENTREL_PLOT_PNG_DIR when that is set).
class TestPlotRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void render_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("aggregated");
        QTest::newRow("light-raw") << false << false;
        QTest::newRow("light-aggregated") << false << true;
        QTest::newRow("dark-raw") << true << false;
        QTest::newRow("dark-aggregated") << true << true;
    }
    void render()
    {
        QFETCH(bool, dark);
        QFETCH(bool, aggregated);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(dark ? Theme::DARK : Theme::LIGHT), false);
        WavePlotWidget::set_antialiasing(true);
        auto w = plot_test::shownPlot(1000, 420);
        WavePlotWidget::set_antialiasing(false);

        if (aggregated) {
            // two minutes of a pulsing load, one aggregated point per pixel
            w->set_x_range(0.0, 120.0);
            w->update_data(plot_test::demoData(1000, 0.0, 120.0, true));
        } else {
            // the first seconds of a live capture, filling the 0 .. 10 s axis from the left
            w->update_data(plot_test::demoData(1500, 0.0, 7.5, false));
            w->set_x_range(0.0, 10.0);
        }
        QCustomPlot *p = customPlot(*w);
        p->replot(QCustomPlot::rpImmediateRefresh);
        if (aggregated) {
            QTest::mouseMove(w->plot_widget(), pixelAt(*w, 41.3));
        } else {
            Q_EMIT w->vb()->sigSelectionChanged(2.1, 3.4, QStringLiteral("analysis"));
            QTest::mouseMove(w->plot_widget(), pixelAt(*w, 4.55));
        }
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);

        const QString name = QStringLiteral("plot-%1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(img.save(name));
        const QString docs = qEnvironmentVariable("ZENTREL_PLOT_PNG_DIR");
        if (!docs.isEmpty())
            QVERIFY(img.save(QDir(docs).filePath(name)));

        const PlotThemeColors &colors = THEME_COLORS[dark];
        const QRect area = p->axisRect()->rect();
        QCOMPARE(QColor(img.pixel(area.right() - 2, area.bottom() - 2)), colors.bg);
        QVERIFY(countNear(img, colors.v_line, 12) > 300);
        QVERIFY(countNear(img, colors.c_line, 12) > 300);
        const int vFill = countNear(img, blend(colors.v_fill, colors.bg), 4);
        const int cFill = countNear(img, blend(colors.c_fill, colors.bg), 4);
        if (aggregated) {
            QVERIFY2(vFill > 2000 && cFill > 5000, qPrintable(QStringLiteral("%1 %2").arg(vFill).arg(cFill)));
        } else {
            // only stray anti-aliased edge pixels come near the fill colours
            QVERIFY2(vFill < 500 && cFill < 500, qPrintable(QStringLiteral("%1 %2").arg(vFill).arg(cFill)));
            QVERIFY(countNear(img, blend(QColor(216, 180, 246, 125), colors.bg), 4) > 500); // analysis box
        }
        QVERIFY(w->crosshair_visible());

        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
    }

    // The plot draws its envelopes and mean curves straight into the scanlines of the screen;
    // QCustomPlot's and QPainter's own drawing of the plot must show the same picture: the same
    // envelope pixels, and each curve where QCustomPlot puts it (the centre of its pixels in
    // a column within two pixels: aliased wide lines come out thinner from QCustomPlot).
    void screenMatchesExport_data()
    {
        QTest::addColumn<bool>("antialiasing");
        QTest::addColumn<bool>("curves"); // mean curves shown (else envelopes only)
        QTest::newRow("envelopes") << false << false;
        QTest::newRow("curves") << false << true;
        QTest::newRow("curves antialiased") << true << true;
    }
    void screenMatchesExport()
    {
        QFETCH(bool, antialiasing);
        QFETCH(bool, curves);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::DARK), false);
        WavePlotWidget::set_antialiasing(antialiasing);
        auto w = plot_test::shownPlot(900, 380);
        WavePlotWidget::set_antialiasing(false);
        w->set_x_range(0.0, 120.0);
        w->update_data(plot_test::demoData(700, 0.0, 120.0, true));
        QCustomPlot *p = customPlot(*w);
        p->replot(QCustomPlot::rpImmediateRefresh);
        p->xAxis->setRange(0.0, 120.0); // the axis as the update left it
        const PlotThemeColors &colors = THEME_COLORS[true];
        if (curves) {
            // envelopes off: only the lines differ from the background
            for (int i = 0; i < p->itemCount(); ++i)
                p->item(i)->setVisible(false);
        } else {
            for (int i = 0; i < p->graphCount(); ++i)
                p->graph(i)->setVisible(false);
        }
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QImage screen = w->plot_widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Recorded into a picture, the plot has no scanlines to write into: QCustomPlot and
        // QPainter draw everything, and the picture is then played onto an image.
        QPicture picture;
        {
            QCPPainter recorder(&picture);
            p->toPainter(&recorder, p->width(), p->height());
        }
        QImage exported(p->size(), QImage::Format_RGB32);
        exported.fill(colors.bg);
        {
            QPainter player(&exported);
            picture.play(&player);
        }
        QCOMPARE(screen.size(), exported.size());
        const QRect area = p->axisRect()->rect();

        if (!curves) {
            int differing = 0, filled = 0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const QRgb a = screen.pixel(x, y), b = exported.pixel(x, y);
                    if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2)
                        ++differing;
                    if (QColor(a) != colors.bg)
                        ++filled;
                }
            }
            QVERIFY2(filled > area.width() * area.height() / 4, qPrintable(QString::number(filled)));
            QCOMPARE(differing, 0);
            qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
            return;
        }

        // Per column and curve: the mean row of the pixels close to the curve's colour.
        const auto centre = [](const QImage &img, int x, const QRect &rows, const QColor &colour) {
            double sum = 0, weight = 0;
            for (int y = rows.top(); y <= rows.bottom(); ++y) {
                const QColor c = img.pixelColor(x, y);
                if (qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) + qAbs(c.blue() - colour.blue()) < 90) {
                    sum += y;
                    weight += 1;
                }
            }
            return weight > 0 ? sum / weight : -1.0;
        };
        for (const QColor &colour : {colors.v_line, colors.c_line}) {
            int compared = 0, apart = 0;
            for (int x = area.left() + 2; x <= area.right() - 2; ++x) {
                const double a = centre(screen, x, area, colour), b = centre(exported, x, area, colour);
                if (a < 0 || b < 0)
                    continue;
                ++compared;
                if (qAbs(a - b) > 2.0)
                    ++apart;
            }
            QVERIFY2(compared > area.width() * 9 / 10, qPrintable(QString::number(compared)));
            // steep steps spread differently over the columns; elsewhere the lines agree
            QVERIFY2(apart < compared / 50, qPrintable(QStringLiteral("%1 of %2").arg(apart).arg(compared)));
        }
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
    }

    // The grid lines go straight into the scanlines of the screen; QCustomPlot's own grid
    // drawing (an export, through QPainter) sets exactly the same pixels.
    void gridMatchesExport_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("length");
        QTest::newRow("light, two minutes") << false << QSize(1000, 420) << 0.0 << 120.0;
        QTest::newRow("dark, live window") << true << QSize(1337, 555) << 3590.123 << 10.0;
        QTest::newRow("dark, small") << true << QSize(777, 333) << 7.77 << 0.33;
    }
    void gridMatchesExport()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        QFETCH(double, start);
        QFETCH(double, length);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(dark ? Theme::DARK : Theme::LIGHT), false);
        auto w = plot_test::shownPlot(size.width(), size.height());
        w->set_x_range(start, start + length);
        w->update_data(plot_test::demoData(700, start, start + length, true));
        QCustomPlot *p = customPlot(*w);
        for (int i = 0; i < p->graphCount(); ++i)
            p->graph(i)->setVisible(false);
        for (int i = 0; i < p->itemCount(); ++i)
            p->item(i)->setVisible(false);
        p->replot(QCustomPlot::rpImmediateRefresh);
        QVERIFY(p->xAxis->tickVector().size() >= 3 && p->yAxis2->tickVector().size() >= 3);
        const QImage screen = w->plot_widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPicture picture;
        {
            QCPPainter recorder(&picture);
            p->toPainter(&recorder, p->width(), p->height());
        }
        QImage exported(p->size(), QImage::Format_RGB32);
        exported.fill(THEME_COLORS[dark].bg);
        {
            QPainter player(&exported);
            picture.play(&player);
        }
        const QRect area = p->axisRect()->rect().adjusted(-1, -1, 1, 1);
        QCOMPARE(maxDifference(screen.copy(area), exported.copy(area)), 0);
        QVERIFY(countNear(screen.copy(area), THEME_COLORS[dark].bg, 0) < area.width() * area.height());
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
    }

    // Nothing paints the background over the grid: with the envelopes drawn, every pixel of
    // every grid line in the plot area still shows the line (over the background or under
    // an envelope), never the bare background.
    void gridShowsEverywhere_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void gridShowsEverywhere()
    {
        QFETCH(bool, dark);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(dark ? Theme::DARK : Theme::LIGHT), false);
        auto w = plot_test::shownPlot(1000, 420);
        w->set_x_range(0.0, 120.0);
        w->update_data(plot_test::demoData(1000, 0.0, 120.0, true));
        QCustomPlot *p = customPlot(*w);
        for (int i = 0; i < p->graphCount(); ++i)
            p->graph(i)->setVisible(false); // the mean curves cross the grid
        p->replot(QCustomPlot::rpImmediateRefresh);
        const QImage img = w->plot_widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor bg = THEME_COLORS[dark].bg;
        const QRect area = p->axisRect()->rect().adjusted(1, 1, -1, -2);
        // Of the pixel columns (rows) next to a tick, the one the grid line lies on.
        const auto bareCount = [&](bool vertical, int at) {
            int n = 0;
            for (int i = vertical ? area.top() : area.left(); i <= (vertical ? area.bottom() : area.right()); ++i)
                n += QColor(vertical ? img.pixel(at, i) : img.pixel(i, at)) == bg ? 1 : 0;
            return n;
        };
        int lines = 0;
        for (QCPAxis *axis : {p->xAxis, p->yAxis2}) {
            const bool vertical = axis == p->xAxis;
            for (double tick : axis->tickVector()) {
                const int at = int(std::floor(axis->coordToPixel(tick)));
                if (vertical ? (at < area.left() + 1 || at > area.right() - 1) : (at < area.top() + 1 || at > area.bottom() - 1))
                    continue;
                int bare = std::numeric_limits<int>::max();
                for (int d = -1; d <= 1; ++d)
                    bare = std::min(bare, bareCount(vertical, at + d));
                QVERIFY2(bare == 0, qPrintable(QStringLiteral("%1 bare pixels on the grid line at %2")
                                                   .arg(bare)
                                                   .arg(tick)));
                ++lines;
            }
        }
        QVERIFY(lines >= 6);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
    }

    // The plot draws straight onto the window, region by region: after the crosshair has
    // moved about (each move repaints only the pixels it covers) the window shows what a full
    // rendering of the plot shows, also where the plot does not sit at the window's corner.
    void windowAfterPartialRepaints_data()
    {
        QTest::addColumn<bool>("antialiasing");
        QTest::newRow("aliased") << false;
        QTest::newRow("antialiased") << true;
    }
    void windowAfterPartialRepaints()
    {
        QFETCH(bool, antialiasing);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::DARK), false);
        WavePlotWidget::set_antialiasing(antialiasing);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(13, 7, 5, 3);
        auto *w = new WavePlotWidget(&host);
        layout->addWidget(w);
        WavePlotWidget::set_antialiasing(false);
        host.resize(900, 400);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        w->set_x_range(0.0, 120.0);
        w->update_data(plot_test::demoData(900, 0.0, 120.0, true));
        QCoreApplication::processEvents(); // the queued replot and its paint
        QWidget *plot = w->plot_widget();
        for (double t : {10.0, 11.0, 40.0, 39.5, 80.0, 95.0, 96.0}) {
            QTest::mouseMove(plot, pixelAt(*w, t));
            QCoreApplication::processEvents();
        }
        QVERIFY(w->crosshair_visible());

        const QRect where(plot->mapTo(&host, QPoint(0, 0)), plot->size());
        QCOMPARE(where.topLeft(), QPoint(13, 7));
        const QImage window = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage inHost = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage alone = plot->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(alone.size(), where.size());
        // (antialiased edges may round one step apart at another offset)
        QVERIFY(maxDifference(inHost.copy(where), alone) <= 1);
        QVERIFY(maxDifference(window.copy(where), alone) <= 1);
        qconfig().set(qconfig().themeMode, QVariant::fromValue(Theme::LIGHT), false);
    }
};

QTEST_MAIN(TestPlotRender)
#include "tst_plot_render.moc"
