/*
 * Supplies the colours that painted widgets and the application sheet use. Two fixed tables hold
 * the light and dark palettes, and the accent functions derive their shades from the one base
 * colour in themeColor(). The chosen theme is not cached here: current(), the accents and the
 * level colours ask isDarkTheme() at each call, so a caller gets the new colours by asking again
 * after a change.
 */
#include "theme_tokens.h"

#include "style_sheet_base.h"

namespace fluent_tokens {

namespace {
QColor rgba(int r, int g, int b, double a) { return QColor(r, g, b, int(a * 255 + 0.5)); }
}  // namespace

// The values are matched to Palette's fields by position alone. All fields are QColor, so a
// swapped line still compiles and silently exchanges two colours; change the struct, this table
// and the one in dark() together. The table is built on the first call and later calls return the
// same object.
const Palette &light()
{
    static const Palette p{
        QColor(243, 243, 243),        // windowBackground
        rgba(255, 255, 255, 0.5),     // layerBackground
        rgba(0, 0, 0, 0.06),          // layerBorder
        rgba(255, 255, 255, 0.72),    // cardBackground
        rgba(249, 249, 249, 0.9),     // cardBackgroundHover
        rgba(246, 246, 246, 0.9),     // cardBackgroundPressed
        rgba(0, 0, 0, 0.075),         // cardBorder
        QColor(254, 254, 254),        // controlFill
        QColor(249, 249, 249),        // controlFillHover
        QColor(245, 245, 245),        // controlFillPressed
        QColor(245, 245, 245),        // controlFillDisabled
        rgba(0, 0, 0, 0.073),         // controlBorder
        rgba(0, 0, 0, 0.183),         // controlBottomBorder
        rgba(0, 0, 0, 0.04),          // subtleFillHover
        rgba(0, 0, 0, 0.025),         // subtleFillPressed
        QColor(27, 27, 27),           // textPrimary
        QColor(96, 96, 96),           // textSecondary
        rgba(0, 0, 0, 0.36),          // textDisabled
        QColor(255, 255, 255),        // textOnAccent
        rgba(0, 0, 0, 0.08),          // separator
        rgba(0, 0, 0, 0.45),          // sliderTrack
        QColor(255, 255, 255),        // knobFill
        rgba(0, 0, 0, 0.3),           // mask
        QColor(255, 255, 255),        // dialogBackground
        QColor(243, 243, 243),        // dialogFooter
        QColor(252, 252, 252),        // flyoutBackground
        rgba(0, 0, 0, 0.1),           // flyoutBorder
        rgba(0, 0, 0, 0.14),          // shadow
    };
    return p;
}

const Palette &dark()
{
    static const Palette p{
        QColor(32, 32, 32),               // windowBackground
        rgba(255, 255, 255, 0.03),        // layerBackground
        rgba(0, 0, 0, 0.18),              // layerBorder
        rgba(255, 255, 255, 0.05),        // cardBackground
        rgba(255, 255, 255, 0.08),        // cardBackgroundHover
        rgba(255, 255, 255, 0.03),        // cardBackgroundPressed
        rgba(255, 255, 255, 0.085),       // cardBorder
        rgba(255, 255, 255, 0.061),       // controlFill
        rgba(255, 255, 255, 0.084),       // controlFillHover
        rgba(255, 255, 255, 0.033),       // controlFillPressed
        rgba(255, 255, 255, 0.04),        // controlFillDisabled
        rgba(255, 255, 255, 0.053),       // controlBorder
        rgba(255, 255, 255, 0.093),       // controlBottomBorder
        rgba(255, 255, 255, 0.06),        // subtleFillHover
        rgba(255, 255, 255, 0.04),        // subtleFillPressed
        QColor(255, 255, 255),            // textPrimary
        QColor(206, 206, 206),            // textSecondary
        rgba(255, 255, 255, 0.36),        // textDisabled
        QColor(0, 0, 0),                  // textOnAccent
        rgba(255, 255, 255, 0.09),        // separator
        rgba(255, 255, 255, 0.55),        // sliderTrack
        QColor(69, 69, 69),               // knobFill
        rgba(0, 0, 0, 0.55),              // mask
        QColor(43, 43, 43),               // dialogBackground
        QColor(32, 32, 32),               // dialogFooter
        QColor(44, 44, 44),               // flyoutBackground
        rgba(0, 0, 0, 0.3),               // flyoutBorder
        rgba(0, 0, 0, 0.35),              // shadow
    };
    return p;
}

// The reference names one of the two fixed tables, so one kept across a theme change still shows
// the old theme.
const Palette &current() { return isDarkTheme() ? dark() : light(); }

// In the dark theme lighter(165) scales the HSV value by 1.65: 212 becomes about 350, is capped at
// 255, and the excess of about 95 comes off the saturation, which gives a paler blue.
QColor accent()
{
    const QColor base = themeColor();
    return isDarkTheme() ? base.lighter(165) : base;
}

// The shade moves away from the accent in opposite directions: down in the dark theme (value 255 /
// 1.08, about 236) and up in the light one (212 * 1.12, about 237). accentPressed() goes the same
// way with a larger step.
QColor accentHover()
{
    return isDarkTheme() ? accent().darker(108) : accent().lighter(112);
}

QColor accentPressed()
{
    return isDarkTheme() ? accent().darker(118) : accent().lighter(124);
}

QColor levelColor(Level level)
{
    const bool darkTheme = isDarkTheme();
    switch (level) {
    case Level::Success: return darkTheme ? QColor(108, 203, 95) : QColor(15, 123, 15);
    case Level::Warning: return darkTheme ? QColor(252, 225, 0) : QColor(157, 93, 0);
    case Level::Error: return darkTheme ? QColor(255, 153, 164) : QColor(196, 43, 28);
    // Information leaves the switch for the shared return below, which also covers a value outside
    // the enum.
    case Level::Information: break;
    }
    return darkTheme ? QColor(96, 205, 255) : QColor(0, 103, 192);
}

QColor levelBackground(Level level)
{
    const bool darkTheme = isDarkTheme();
    switch (level) {
    case Level::Success: return darkTheme ? QColor(57, 61, 27) : QColor(223, 246, 221);
    case Level::Warning: return darkTheme ? QColor(67, 53, 25) : QColor(255, 244, 206);
    case Level::Error: return darkTheme ? QColor(68, 39, 38) : QColor(253, 231, 233);
    case Level::Information: break;
    }
    // Information gets a neutral grey, unlike the tinted backgrounds of the other levels.
    return darkTheme ? QColor(39, 39, 39) : QColor(244, 244, 244);
}

}  // namespace fluent_tokens
