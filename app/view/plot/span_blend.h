#pragma once

#include <QRect>
#include <QRgb>

class QImage;

// Pixel work of the envelope fills: a translucent colour laid over column spans of an
// image, straight on its scanlines, with the raster engine's own source-over arithmetic
// (dst = src + dst * (255 - alpha) / 255, rounded as Qt rounds).
namespace span_blend {

// A translucent rectangle laid over a fill (a grid line).
struct Span
{
    QRect rect;
    QRgb premultiplied = 0;
};

// Sets the pixels of `rect` (limited to the image) to the opaque colour `rgb`, row by row,
// and blends the `count` spans, in their order, over the pixels of theirs that lie in
// `rect`: each row gets its span pixels right after its fill, while it is in the cache. The
// pixels are those of the fill followed by blend_rect of each span limited to `rect`.
void fill_opaque(QImage &image, const QRect &rect, QRgb rgb, const Span *spans = nullptr, int count = 0);

// Whether blend_columns can write into this image (32-bit RGB or premultiplied ARGB).
bool supports(const QImage &image);

// Blends `premultiplied` over the pixels of `rect` (limited to the image), row by row.
void blend_rect(QImage &image, const QRect &rect, QRgb premultiplied);

// How blend_columns visits the pixels; every way sets the same pixels to the same values.
enum class Walk {
    Auto,  // whichever of the two costs less for these spans
    Rows,  // row by row, testing every column on every row (vector code): wide, flat spans
    Bands, // in bands of a few rows, each column only over the rows it covers: tall, thin
           // spans (a steep curve), whose columns reach few of the rows they lie between
};

// For every column c in [0, columns) blends `premultiplied` over the pixels
// (left + c, y) with tops[c] <= y <= bottoms[c], limited to the rows first_row .. last_row
// and to the image. A column whose top lies below its bottom is left alone. The rows are
// visited top to bottom, one band of them after the other, so each scanline is brought
// into the cache once. Images of other formats are left alone.
void blend_columns(QImage &image, int left, int columns, const int *tops, const int *bottoms, int first_row,
                   int last_row, QRgb premultiplied, Walk walk = Walk::Auto);

// For every column c in [0, columns) blends `premultiplied` over the pixels of column
// left + c that the vertical extent tops[c] .. bottoms[c] covers, in device coordinates
// (pixel row r spans r .. r + 1), limited to `clip` and to the image. Antialiased, the end
// pixels of an extent take the colour in proportion to the part of them it covers;
// otherwise a pixel is covered when its centre r + 0.5 lies in the extent, and the pixels
// are laid down row by row as blend_columns does. A column whose extent is empty (bottom
// not below top) is left alone.
void blend_column_extents(QImage &image, int left, int columns, const float *tops, const float *bottoms,
                          const QRect &clip, QRgb premultiplied, bool antialiased);

} // namespace span_blend
