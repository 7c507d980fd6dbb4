#pragma once

#include <QLabel>
#include <QPushButton>
#include <QUrl>

class QSvgRenderer;
class QTextLayout;

// Text labels of the kit's type ramp. All show their text as plain text (never rich text), so
// texts from outside the program (server messages, file names, device answers) show as they are.
class FluentLabelBase : public QLabel
{
    Q_OBJECT
public:
    FluentLabelBase(const QString &text, QWidget *parent, int pixelSize, QFont::Weight weight,
                    bool secondary);

    // A custom text colour per theme (invalid colours restore the kit's).
    void setTextColor(const QColor &light, const QColor &dark);

private:
    void updateColor();

    bool m_secondary;
    QColor m_light;
    QColor m_dark;
};

class CaptionLabel : public FluentLabelBase
{
    Q_OBJECT
public:
    explicit CaptionLabel(QWidget *parent = nullptr) : CaptionLabel(QString(), parent) {}
    explicit CaptionLabel(const QString &text, QWidget *parent = nullptr)
        : FluentLabelBase(text, parent, 12, QFont::Normal, true) {}
};

class BodyLabel : public FluentLabelBase
{
    Q_OBJECT
public:
    explicit BodyLabel(QWidget *parent = nullptr) : BodyLabel(QString(), parent) {}
    explicit BodyLabel(const QString &text, QWidget *parent = nullptr)
        : FluentLabelBase(text, parent, 14, QFont::Normal, false) {}
};

class StrongBodyLabel : public FluentLabelBase
{
    Q_OBJECT
public:
    explicit StrongBodyLabel(QWidget *parent = nullptr) : StrongBodyLabel(QString(), parent) {}
    explicit StrongBodyLabel(const QString &text, QWidget *parent = nullptr)
        : FluentLabelBase(text, parent, 14, QFont::DemiBold, false) {}
};

class SubtitleLabel : public FluentLabelBase
{
    Q_OBJECT
public:
    explicit SubtitleLabel(QWidget *parent = nullptr) : SubtitleLabel(QString(), parent) {}
    explicit SubtitleLabel(const QString &text, QWidget *parent = nullptr)
        : FluentLabelBase(text, parent, 20, QFont::DemiBold, false) {}
};

class TitleLabel : public FluentLabelBase
{
    Q_OBJECT
public:
    explicit TitleLabel(QWidget *parent = nullptr) : TitleLabel(QString(), parent) {}
    explicit TitleLabel(const QString &text, QWidget *parent = nullptr)
        : FluentLabelBase(text, parent, 28, QFont::DemiBold, false) {}
};

// A plain-text label that keeps its text on one line while it has the room and otherwise breaks
// it onto more lines: at spaces, and inside a word too long for a line (a path, a URL), so no
// character is cut off. Its height for a width (heightForWidth) follows the lines; on one line it
// sizes and draws as a QLabel does.
class WrapLabel : public QLabel
{
    Q_OBJECT
public:
    explicit WrapLabel(const QString &text, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Lines the text takes at the label's present width.
    int lineCount() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool fitsOnOneLine(int width) const;
    QMargins textMargins() const;
    // Lays the text out at the given text width; returns the lines' height.
    qreal layoutLines(QTextLayout &layout, int textWidth) const;
};

// An image (SVG or bitmap) with rounded corners, scaled smoothly; SVGs are drawn at the shown size.
class ImageLabel : public QWidget
{
    Q_OBJECT
public:
    explicit ImageLabel(QWidget *parent = nullptr);
    explicit ImageLabel(const QString &path, QWidget *parent = nullptr);
    explicit ImageLabel(const QImage &image, QWidget *parent = nullptr);
    ~ImageLabel() override;

    void setImage(const QString &path);
    void setImage(const QImage &image);
    bool isNull() const;
    QSize imageSize() const;   // natural size of the image

    void setBorderRadius(int topLeft, int topRight, int bottomLeft, int bottomRight);
    void scaledToWidth(int width);
    void scaledToHeight(int height);
    void setScaledSize(const QSize &size);

    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage m_image;
    QSvgRenderer *m_svg = nullptr;
    int m_radius[4] = {0, 0, 0, 0};
};

// A text link: accent-coloured, underlined while hovered; a click opens its URL in the system
// browser when the URL is valid.
class HyperlinkLabel : public QPushButton
{
    Q_OBJECT
public:
    explicit HyperlinkLabel(QWidget *parent = nullptr);
    HyperlinkLabel(const QUrl &url, const QString &text, QWidget *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void openUrl();

    QUrl m_url;
    bool m_hover = false;
};
