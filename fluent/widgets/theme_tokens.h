#pragma once

#include <QColor>

// The kit's design tokens in one place: colours per theme, radii, spacing and type sizes.
// Painted kit widgets read their colours from here at each paint, so a theme change shows at
// the next repaint.
namespace fluent_tokens {

struct Palette
{
    QColor windowBackground;   // behind everything (the window's own colour)
    QColor layerBackground;    // the content layer right of the navigation bar
    QColor layerBorder;
    QColor cardBackground;
    QColor cardBackgroundHover;
    QColor cardBackgroundPressed;
    QColor cardBorder;
    QColor controlFill;        // buttons, combo boxes
    QColor controlFillHover;
    QColor controlFillPressed;
    QColor controlFillDisabled;
    QColor controlBorder;
    QColor controlBottomBorder;
    QColor subtleFillHover;    // transparent buttons, navigation items
    QColor subtleFillPressed;
    QColor textPrimary;
    QColor textSecondary;      // captions, contents
    QColor textDisabled;
    QColor textOnAccent;
    QColor separator;
    QColor sliderTrack;
    QColor knobFill;           // the slider handle's ring and the switch knob when on
    QColor mask;               // dim layer behind modal dialogs
    QColor dialogBackground;
    QColor dialogFooter;
    QColor flyoutBackground;   // drop-down lists, drawers, toasts
    QColor flyoutBorder;
    QColor shadow;
};

const Palette &light();
const Palette &dark();
// The palette of the effective theme.
const Palette &current();

// Accent colour by theme (the dark theme uses a lighter tint for contrast).
QColor accent();
QColor accentHover();
QColor accentPressed();

// Colours of the message levels: icon colour and bar background.
enum class Level { Information, Success, Warning, Error };
QColor levelColor(Level level);
QColor levelBackground(Level level);

constexpr int controlRadius = 5;
constexpr int cardRadius = 8;
constexpr int layerRadius = 10;
constexpr int controlHeight = 32;
constexpr int animationMs = 180;   // short transitions (hover fades, knob moves)
constexpr int slideMs = 260;       // slides (drawers, bars, navigation indicator)

constexpr int captionPx = 12;
constexpr int bodyPx = 14;
constexpr int subtitlePx = 20;
constexpr int titlePx = 28;

}  // namespace fluent_tokens
