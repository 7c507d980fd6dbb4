#include "span_blend.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace {

// A background with a gradient, so that every pixel differs from its neighbours.
QImage backdrop(QImage::Format format, int width, int height)
{
    QImage img(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.setPixel(x, y, qRgb((x * 7) % 256, (y * 5) % 256, (x + y) % 256));
    return img;
}

// The reference: each column's span [tops, bottoms] filled by QPainter inside rows
// [firstRow, lastRow]; a column whose top lies below its bottom is empty.
void fillColumnsWithPainter(QImage &image, int left, const std::vector<int> &tops, const std::vector<int> &bottoms,
                            int firstRow, int lastRow, const QColor &colour)
{
    QPainter p(&image);
    p.setClipRect(QRect(0, firstRow, image.width(), lastRow - firstRow + 1));
    for (std::size_t c = 0; c < tops.size(); ++c) {
        if (tops[c] <= bottoms[c])
            p.fillRect(QRect(QPoint(left + int(c), tops[c]), QPoint(left + int(c), bottoms[c])), colour);
    }
}

// Largest channel difference between two images of one size.
int maxDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return worst;
}

constexpr int EMPTY_TOP = std::numeric_limits<int>::max();
constexpr int EMPTY_BOTTOM = std::numeric_limits<int>::min();

} // namespace

// The span blends of the plot's envelopes and mean curves, checked against what the raster
// engine paints for the same spans.
class TestSpanBlend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void columnsMatchPainter_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("left");   // first column's x (may lie off the image)
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<QColor>("colour");
        const QColor fill(76, 194, 255, 50);
        QTest::newRow("rgb32 inside") << int(QImage::Format_RGB32) << 3 << 37 << 0 << 39 << fill;
        QTest::newRow("premultiplied inside") << int(QImage::Format_ARGB32_Premultiplied) << 3 << 37 << 0 << 39
                                              << QColor(209, 52, 56, 60);
        QTest::newRow("left of the image") << int(QImage::Format_RGB32) << -6 << 30 << 0 << 39 << fill;
        QTest::newRow("past the right edge") << int(QImage::Format_RGB32) << 30 << 23 << 0 << 39 << fill;
        QTest::newRow("rows limited") << int(QImage::Format_RGB32) << 0 << 41 << 12 << 20 << fill;
        QTest::newRow("rows off the image") << int(QImage::Format_RGB32) << 0 << 41 << -5 << 60 << fill;
        QTest::newRow("opaque colour") << int(QImage::Format_RGB32) << 1 << 18 << 0 << 39 << QColor(10, 200, 30);
    }
    void columnsMatchPainter()
    {
        QFETCH(int, format);
        QFETCH(int, left);
        QFETCH(int, columns);
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        QFETCH(QColor, colour);
        const int width = 41, height = 40;
        // Spans of every shape: empty, one pixel, reaching past both edges, ragged.
        std::vector<int> tops(static_cast<std::size_t>(columns)), bottoms(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            tops[std::size_t(c)] = (c * 13) % 30 - 4;
            bottoms[std::size_t(c)] = tops[std::size_t(c)] + (c * 7) % 19;
            if (c % 9 == 4) {
                tops[std::size_t(c)] = EMPTY_TOP;
                bottoms[std::size_t(c)] = EMPTY_BOTTOM;
            }
            if (c % 11 == 6)
                bottoms[std::size_t(c)] = tops[std::size_t(c)]; // a single pixel
        }
        QImage fast = backdrop(QImage::Format(format), width, height);
        QImage reference = fast;
        span_blend::blend_columns(fast, left, columns, tops.data(), bottoms.data(), firstRow, lastRow,
                                  qPremultiply(colour.rgba()));
        fillColumnsWithPainter(reference, left, tops, bottoms, firstRow, lastRow, colour);
        QCOMPARE(maxDifference(fast, reference), 0);
    }

    // The two walks of blend_columns set the pixels the raster engine sets, on spans of
    // every shape: tall and thin (a steep curve), wide and flat, reaching past the image and
    // the rows asked for, empty, one pixel, crossing the bands of the band walk anywhere.
    void walksMatchPainter_data()
    {
        QTest::addColumn<int>("walk");
        QTest::addColumn<int>("firstRow");
        QTest::addColumn<int>("lastRow");
        QTest::addColumn<QColor>("colour");
        const QColor fill(76, 194, 255, 50);
        for (const auto &[name, walk] : {std::pair{"rows", span_blend::Walk::Rows},
                                         std::pair{"bands", span_blend::Walk::Bands},
                                         std::pair{"auto", span_blend::Walk::Auto}}) {
            QTest::addRow("%s, all rows", name) << int(walk) << -10 << 200 << fill;
            QTest::addRow("%s, rows inside a band", name) << int(walk) << 35 << 44 << fill;
            QTest::addRow("%s, rows across bands", name) << int(walk) << 13 << 130 << QColor(209, 52, 56, 60);
            QTest::addRow("%s, opaque", name) << int(walk) << 0 << 99 << QColor(10, 200, 30);
        }
    }
    void walksMatchPainter()
    {
        QFETCH(int, walk);
        QFETCH(int, firstRow);
        QFETCH(int, lastRow);
        QFETCH(QColor, colour);
        const int width = 150, height = 140, left = -4, columns = 160;
        std::vector<int> tops(static_cast<std::size_t>(columns)), bottoms(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const auto i = std::size_t(c);
            if (c < 60) { // a steep sine: tall, thin columns
                const double y0 = 70 + 75 * std::sin(c * 0.7), y1 = 70 + 75 * std::sin((c + 1) * 0.7);
                tops[i] = int(std::floor(std::min(y0, y1)));
                bottoms[i] = int(std::ceil(std::max(y0, y1)));
            } else if (c < 120) { // a flat band
                tops[i] = 50 + (c % 3);
                bottoms[i] = tops[i] + 4 + (c % 5);
            } else { // ragged
                tops[i] = (c * 37) % 150 - 6;
                bottoms[i] = tops[i] + (c * 11) % 40;
            }
            if (c % 13 == 7)
                bottoms[i] = tops[i]; // a single pixel
            if (c % 19 == 3)
                std::swap(tops[i], bottoms[i]); // top below bottom: empty
            if (c % 17 == 5) {
                tops[i] = EMPTY_TOP;
                bottoms[i] = EMPTY_BOTTOM;
            }
        }
        QImage fast = backdrop(QImage::Format_RGB32, width, height);
        QImage reference = fast;
        span_blend::blend_columns(fast, left, columns, tops.data(), bottoms.data(), firstRow, lastRow,
                                  qPremultiply(colour.rgba()), span_blend::Walk(walk));
        QVERIFY(fast != reference);
        fillColumnsWithPainter(reference, left, tops, bottoms, firstRow, lastRow, colour);
        QCOMPARE(maxDifference(fast, reference), 0);
    }

    // Aliased extents over many columns (the vector code and its tail, a clip that starts
    // and ends inside, columns off the image, empty ones) set exactly the pixels the raster
    // engine sets for the rows whose centres they cover.
    void aliasedExtentsMatchPainter()
    {
        const int width = 45, height = 40, left = -3, columns = 46;
        const QRect clip(5, 3, 33, 30);
        std::vector<float> tops(static_cast<std::size_t>(columns)), bottoms(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            tops[std::size_t(c)] = float((c * 13) % 37) - 6.3f + 0.11f * float(c % 7);
            bottoms[std::size_t(c)] = tops[std::size_t(c)] + float((c * 7) % 23) * 0.93f;
            if (c % 9 == 4) {
                tops[std::size_t(c)] = std::numeric_limits<float>::infinity();
                bottoms[std::size_t(c)] = -std::numeric_limits<float>::infinity();
            }
        }
        const QColor colour(76, 194, 255, 120);
        QImage fast = backdrop(QImage::Format_RGB32, width, height);
        QImage reference = fast;
        span_blend::blend_column_extents(fast, left, columns, tops.data(), bottoms.data(), clip,
                                         qPremultiply(colour.rgba()), false);
        QVERIFY(fast != reference);
        {
            QPainter p(&reference);
            p.setClipRect(clip);
            for (int c = 0; c < columns; ++c) {
                const float a = tops[std::size_t(c)], b = bottoms[std::size_t(c)];
                if (!(b > a))
                    continue;
                const int r0 = int(std::ceil(a - 0.5f)), r1 = int(std::ceil(b - 0.5f)) - 1;
                if (r0 <= r1)
                    p.fillRect(QRect(QPoint(left + c, r0), QPoint(left + c, r1)), colour);
            }
        }
        QCOMPARE(maxDifference(fast, reference), 0);
    }

    // A blended rectangle sets the pixels a QPainter fill of it sets, also where it reaches
    // past the image.
    void rectMatchesPainter_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QColor>("colour");
        const QColor grid(208, 208, 208, 40);
        QTest::newRow("a row") << int(QImage::Format_RGB32) << QRect(3, 7, 30, 1) << grid;
        QTest::newRow("a column") << int(QImage::Format_RGB32) << QRect(9, 2, 1, 30) << grid;
        QTest::newRow("past the edges") << int(QImage::Format_ARGB32_Premultiplied) << QRect(-5, -3, 60, 50)
                                        << QColor(51, 51, 51, 40);
        QTest::newRow("off the image") << int(QImage::Format_RGB32) << QRect(50, 3, 4, 4) << grid;
    }
    void rectMatchesPainter()
    {
        QFETCH(int, format);
        QFETCH(QRect, rect);
        QFETCH(QColor, colour);
        QImage fast = backdrop(QImage::Format(format), 41, 40);
        QImage reference = fast;
        span_blend::blend_rect(fast, rect, qPremultiply(colour.rgba()));
        QPainter(&reference).fillRect(rect, colour);
        QCOMPARE(maxDifference(fast, reference), 0);
    }

    // A fill with spans laid over it row by row equals the fill followed by each span's
    // blend in turn, limited to the area filled: crossing spans of two colours, spans
    // reaching past the area and the image, a transparent one, and a fill of part of a
    // larger image.
    void fillWithSpansMatchesFillThenBlends()
    {
        const QRect area(2, 3, 36, 33);
        const std::vector<span_blend::Span> spans = {
            {QRect(10, 0, 1, 40), qPremultiply(qRgba(208, 208, 208, 40))},
            {QRect(25, 5, 1, 20), qPremultiply(qRgba(208, 208, 208, 40))},
            {QRect(-4, 12, 60, 1), qPremultiply(qRgba(51, 51, 51, 90))},
            {QRect(0, 20, 45, 2), qPremultiply(qRgba(208, 52, 56, 200))},
            {QRect(10, 12, 1, 1), qPremultiply(qRgba(0, 120, 212, 60))}, // over a crossing
            {QRect(30, 30, 5, 5), 0u},
            {QRect(50, 50, 3, 3), qPremultiply(qRgba(0, 0, 0, 99))},
        };
        QImage fast = backdrop(QImage::Format_RGB32, 41, 40);
        QImage reference = fast;
        span_blend::fill_opaque(fast, area, qRgb(32, 32, 32), spans.data(), int(spans.size()));
        span_blend::fill_opaque(reference, area, qRgb(32, 32, 32));
        for (const span_blend::Span &span : spans)
            span_blend::blend_rect(reference, span.rect & area, span.premultiplied);
        QCOMPARE(maxDifference(fast, reference), 0);
        QCOMPARE(fast.pixel(0, 0), backdrop(QImage::Format_RGB32, 41, 40).pixel(0, 0)); // outside the area
    }

    // Images in other formats, and a colour that is fully transparent, are left alone.
    void unsupportedLeftAlone()
    {
        const std::vector<int> tops(8, 0), bottoms(8, 9);
        QImage other = backdrop(QImage::Format_RGB888, 8, 10);
        const QImage before = other;
        QVERIFY(!span_blend::supports(other));
        span_blend::blend_columns(other, 0, 8, tops.data(), bottoms.data(), 0, 9, qRgba(255, 0, 0, 255));
        QCOMPARE(other, before);

        QImage img = backdrop(QImage::Format_RGB32, 8, 10);
        const QImage unchanged = img;
        span_blend::blend_columns(img, 0, 8, tops.data(), bottoms.data(), 0, 9, 0u);
        QCOMPARE(img, unchanged);
    }

    // Aliased extents cover the pixels whose centres they contain; antialiased ones weight
    // the end pixels by the part covered.
    void extents_data()
    {
        QTest::addColumn<bool>("antialiased");
        QTest::addColumn<float>("top");
        QTest::addColumn<float>("bottom");
        QTest::addColumn<QList<int>>("weights"); // per row 0..9, of 255
        QTest::newRow("aliased, one row") << false << 3.6f << 4.9f << QList<int>{0, 0, 0, 0, 255, 0, 0, 0, 0, 0};
        QTest::newRow("aliased, two rows") << false << 3.4f << 5.4f << QList<int>{0, 0, 0, 255, 255, 0, 0, 0, 0, 0};
        QTest::newRow("aliased, centres in") << false << 3.5f << 5.6f << QList<int>{0, 0, 0, 255, 255, 255, 0, 0, 0, 0};
        QTest::newRow("aliased, between centres") << false << 4.6f << 5.4f << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("antialiased, quarter ends") << true << 3.75f << 6.25f
                                                   << QList<int>{0, 0, 0, 64, 255, 255, 64, 0, 0, 0};
        QTest::newRow("antialiased, inside one row") << true << 4.25f << 4.75f
                                                     << QList<int>{0, 0, 0, 0, 128, 0, 0, 0, 0, 0};
        QTest::newRow("antialiased, clipped") << true << -3.0f << 1.5f << QList<int>{255, 128, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("empty") << true << 5.0f << 5.0f << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    }
    void extents()
    {
        QFETCH(bool, antialiased);
        QFETCH(float, top);
        QFETCH(float, bottom);
        QFETCH(QList<int>, weights);
        const QColor background(32, 32, 32);
        const QColor line(76, 194, 255);
        QImage img(3, 10, QImage::Format_RGB32);
        img.fill(background);
        const float tops[3] = {top, top, top}, bottoms[3] = {bottom, bottom, bottom};
        // the clip leaves out column 2
        span_blend::blend_column_extents(img, 0, 3, tops, bottoms, QRect(0, 0, 2, 10), qPremultiply(line.rgba()),
                                         antialiased);
        for (int r = 0; r < 10; ++r) {
            const double w = weights[r] / 255.0;
            const QColor expected = QColor::fromRgbF(float(line.redF() * w + background.redF() * (1 - w)),
                                                     float(line.greenF() * w + background.greenF() * (1 - w)),
                                                     float(line.blueF() * w + background.blueF() * (1 - w)));
            for (int c = 0; c < 2; ++c) {
                const QColor got = img.pixelColor(c, r);
                QVERIFY2(std::abs(got.red() - expected.red()) <= 1 && std::abs(got.green() - expected.green()) <= 1
                             && std::abs(got.blue() - expected.blue()) <= 1,
                         qPrintable(QStringLiteral("row %1 column %2: %3, expected %4")
                                        .arg(r)
                                        .arg(c)
                                        .arg(got.name(), expected.name())));
            }
            QCOMPARE(img.pixelColor(2, r), background);
        }
    }
};

QTEST_MAIN(TestSpanBlend)
#include "tst_span_blend.moc"
