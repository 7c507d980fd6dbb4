/*
 * Sizes, colours and paints four independent kinds of label: theme-coloured text, wrapping text,
 * images and links. The themed text recomputes its palette when the style manager signals a
 * refresh, while the link reads its colours at paint time. The wrapping label measures, counts and
 * draws through one layout routine, so its reported height matches what appears. The image label
 * holds either an SVG renderer or a bitmap, and setting an image also fixes the widget's size.
 */
#include "label.h"

#include "font.h"
#include "style_sheet_base.h"
#include "theme_tokens.h"

#include <QDesktopServices>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QTextLayout>

#include <cmath>

FluentLabelBase::FluentLabelBase(const QString &text, QWidget *parent, int pixelSize,
                                 QFont::Weight weight, bool secondary)
    : QLabel(parent), m_secondary(secondary)
{
    // The format is set before the text, so that text resembling markup is not taken for rich text
    // even briefly.
    setTextFormat(Qt::PlainText);
    setText(text);
    ::setFont(this, pixelSize, weight);
    updateColor();
    connect(&StyleSheetManager::instance(), &StyleSheetManager::themeRefreshed, this,
            &FluentLabelBase::updateColor);
}

// The two colours are independent: a valid dark colour with an invalid light one changes the dark
// theme alone.
void FluentLabelBase::setTextColor(const QColor &light, const QColor &dark)
{
    m_light = light;
    m_dark = dark;
    updateColor();
}

// Picks the kit's colour first and lets a valid custom colour for the present theme replace it.
// The disabled group takes the kit's disabled colour even when a custom one is set, so a disabled
// label still looks disabled.
void FluentLabelBase::updateColor()
{
    const auto &t = fluent_tokens::current();
    QColor color = m_secondary ? t.textSecondary : t.textPrimary;
    const QColor custom = isDarkTheme() ? m_dark : m_light;
    if (custom.isValid())
        color = custom;
    QPalette pal = palette();
    pal.setColor(QPalette::Active, QPalette::WindowText, color);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, color);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, t.textDisabled);
    setPalette(pal);
}

// ---------------------------------------------------------------------------------------------

WrapLabel::WrapLabel(const QString &text, QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
}

// Joins the widget's contents margins and QLabel's own margin, which Qt keeps apart; widths passed
// to this class's methods include both.
QMargins WrapLabel::textMargins() const
{
    const int m = margin();
    return contentsMargins() + QMargins(m, m, m, m);
}

// Compares against the width QLabel would ask for, margins included, so the caller passes a full
// widget width.
bool WrapLabel::fitsOnOneLine(int width) const { return width >= QLabel::sizeHint().width(); }

// Fills the caller's layout and returns the summed line heights. The caller may then draw the
// layout or read its line count, so the layout must outlive this call.
qreal WrapLabel::layoutLines(QTextLayout &layout, int textWidth) const
{
    QString shown = text();
    // QTextLayout does not break at a newline character, but it does at a line separator.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment() & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A label narrower than its margins yields a zero or negative text width; 1 is the floor.
        // The width has to be set before the next createLine, as it decides where the next line
        // begins.
        line.setLineWidth(qMax(1, textWidth));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QSize WrapLabel::minimumSizeHint() const
{
    // Narrower than its text only by wrapping: a few characters at least.
    const QSize line = QLabel::sizeHint();
    // With an average character width of 7 and no margins, a text 300 wide may shrink to 70, while
    // one 40 wide keeps 40. This low minimum is what lets a layout squeeze the label until it
    // wraps.
    const QMargins m = textMargins();
    return QSize(qMin(line.width(), fontMetrics().averageCharWidth() * 10 + m.left() + m.right()), line.height());
}

// The margins come off the width before the layout and go back onto the height after it. Rounding
// up keeps a fractional last line whole: 55.2 becomes 56.
int WrapLabel::heightForWidth(int width) const
{
    if (fitsOnOneLine(width))
        return QLabel::sizeHint().height();
    const QMargins m = textMargins();
    QTextLayout layout;
    return int(std::ceil(layoutLines(layout, width - m.left() - m.right()))) + m.top() + m.bottom();
}

int WrapLabel::lineCount() const
{
    if (fitsOnOneLine(width()))
        return 1;
    const QMargins m = textMargins();
    QTextLayout layout;
    layoutLines(layout, width() - m.left() - m.right());
    return layout.lineCount();
}

void WrapLabel::paintEvent(QPaintEvent *event)
{
    if (fitsOnOneLine(width())) {
        QLabel::paintEvent(event);
        return;
    }
    // Calls QFrame's painting and skips QLabel's, which would draw the text a second time on one
    // line.
    QFrame::paintEvent(event);
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    QTextLayout layout;
    const int height = int(std::ceil(layoutLines(layout, area.width())));
    int top = area.top();
    const Qt::Alignment vertical = alignment() & Qt::AlignVertical_Mask;
    if (vertical & Qt::AlignVCenter)
        top += (area.height() - height) / 2;
    else if (vertical & Qt::AlignBottom)
        top += area.height() - height;
    QPainter painter(this);
    painter.setPen(QPen(palette().brush(foregroundRole()), 1));
    // Text taller than the area starts at its top. With 56 of text in 40 of height, centring would
    // give an offset of -8 and cut the first line. Horizontal alignment is already handled inside
    // the layout.
    layout.draw(&painter, QPointF(area.left(), qMax(area.top(), top)));
}

// ---------------------------------------------------------------------------------------------

ImageLabel::ImageLabel(QWidget *parent) : QWidget(parent) {}

ImageLabel::ImageLabel(const QString &path, QWidget *parent) : QWidget(parent) { setImage(path); }

ImageLabel::ImageLabel(const QImage &image, QWidget *parent) : QWidget(parent) { setImage(image); }

ImageLabel::~ImageLabel() = default;

// Replaces whatever was shown before. An SVG or bitmap that can't be loaded leaves the label null,
// with a size of 0 x 0.
void ImageLabel::setImage(const QString &path)
{
    delete m_svg;
    m_svg = nullptr;
    m_image = QImage();
    if (path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        m_svg = new QSvgRenderer(path, this);
        if (!m_svg->isValid()) {
            delete m_svg;
            m_svg = nullptr;
        }
    } else {
        QImageReader reader(path);
        // Applies the orientation stored in the image's metadata, so photos taken sideways come
        // out upright.
        reader.setAutoTransform(true);
        m_image = reader.read();
    }
    // Returns to the natural size, so any scaling or setScaledSize call has to come after setting
    // the image.
    setFixedSize(imageSize());
    update();
}

void ImageLabel::setImage(const QImage &image)
{
    delete m_svg;
    m_svg = nullptr;
    m_image = image;
    setFixedSize(imageSize());
    update();
}

bool ImageLabel::isNull() const { return !m_svg && m_image.isNull(); }

QSize ImageLabel::imageSize() const
{
    if (m_svg)
        return m_svg->defaultSize();
    return m_image.size();
}

// The stored order is top left, top right, bottom left, bottom right, which is not a walk round
// the edge; paintEvent relies on it.
void ImageLabel::setBorderRadius(int topLeft, int topRight, int bottomLeft, int bottomRight)
{
    m_radius[0] = topLeft;
    m_radius[1] = topRight;
    m_radius[2] = bottomLeft;
    m_radius[3] = bottomRight;
    update();
}

// Works from the natural size, so repeated calls do not build up rounding errors. A 1600 x 900
// image at width 400 becomes 400 x 225. The empty check also prevents a division by zero.
void ImageLabel::scaledToWidth(int width)
{
    const QSize s = imageSize();
    if (s.isEmpty())
        return;
    setFixedSize(width, int(double(width) * s.height() / s.width()));
}

void ImageLabel::scaledToHeight(int height)
{
    const QSize s = imageSize();
    if (s.isEmpty())
        return;
    setFixedSize(int(double(height) * s.width() / s.height()), height);
}

// Takes the size as given; the image is stretched to it without keeping its proportions.
void ImageLabel::setScaledSize(const QSize &size) { setFixedSize(size); }

QSize ImageLabel::sizeHint() const { return size(); }

void ImageLabel::paintEvent(QPaintEvent *)
{
    if (isNull())
        return;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    QPainterPath path;
    const double tl = m_radius[0], tr = m_radius[1], bl = m_radius[2], br = m_radius[3];
    // The outline runs clockwise from the top left. Qt measures arc angles anticlockwise from
    // three o'clock, so a sweep of -90 turns each corner clockwise. A radius of 0 leaves that
    // corner square.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    painter.setClipPath(path);
    if (m_svg) {
        m_svg->render(&painter, r);
    } else {
        // Scales to device pixels, then draws into the logical rectangle: a 100 x 50 label at
        // ratio 1.5 gets a 150 x 75 image, which stays sharp. The stored original is untouched, so
        // quality isn't lost over several resizes.
        const qreal dpr = devicePixelRatioF();
        painter.drawImage(r, m_image.scaled((r.size() * dpr).toSize(), Qt::IgnoreAspectRatio,
                                            Qt::SmoothTransformation));
    }
}

void ImageLabel::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click, as on a button.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// ---------------------------------------------------------------------------------------------

HyperlinkLabel::HyperlinkLabel(QWidget *parent) : HyperlinkLabel(QUrl(), QString(), parent) {}

HyperlinkLabel::HyperlinkLabel(const QUrl &url, const QString &text, QWidget *parent)
    : QPushButton(text, parent), m_url(url)
{
    ::setFont(this, 14);
    setCursor(Qt::PointingHandCursor);
    setFlat(true);
    connect(this, &QPushButton::clicked, this, &HyperlinkLabel::openUrl);
}

// The text is painted without button padding, so the hint is just the text plus a small allowance.
QSize HyperlinkLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    return QSize(fm.horizontalAdvance(text()) + 2, fm.height() + 4);
}

void HyperlinkLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QFont f = font();
    f.setUnderline(m_hover);
    painter.setFont(f);
    // Later choices override earlier ones: accent, then pressed, then disabled.
    QColor color = fluent_tokens::accent();
    if (isDown())
        color = fluent_tokens::accentPressed();
    if (!isEnabled())
        color = fluent_tokens::current().textDisabled;
    painter.setPen(color);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void HyperlinkLabel::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    // The underline depends on m_hover, so the change needs a repaint to show.
    update();
    QPushButton::enterEvent(event);
}

void HyperlinkLabel::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QPushButton::leaveEvent(event);
}

// Without a usable URL the click opens nothing, though other receivers of clicked still run.
void HyperlinkLabel::openUrl()
{
    if (m_url.isValid() && !m_url.isEmpty())
        QDesktopServices::openUrl(m_url);
}
