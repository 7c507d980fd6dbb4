// The kit's gallery: one navigation window showing the kit's widgets, for review and the README.
#include "render_registry.h"

#include "button.h"
#include "card_widget.h"
#include "combo_box.h"
#include "fluent_window.h"
#include "font.h"
#include "icon_widget.h"
#include "info_bar.h"
#include "label.h"
#include "progress_toast.h"
#include "qconfig.h"
#include "scroll_area.h"
#include "setting_card.h"
#include "slider.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Stacks a heading above the given layout in a new box. The layout must not have a parent yet:
// addLayout() hands it to the box and moves the widgets it holds there too, so widgets that the
// page created as children of its content widget end up as children of the box. The caller still
// has to add the box to a layout of its own.
QWidget *section(const QString &title, QLayout *content, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    auto *label = new StrongBodyLabel(title, box);
    v->addWidget(label);
    v->addLayout(content);
    return box;
}

// Fills a scroll area from top to bottom: title, buttons, selectors, cards, settings, feedback.
// Most blocks follow one pattern, in which a parentless layout is filled first and then passed to
// section(), whose box goes into the root layout.
QWidget *makeGalleryPage(QWidget *parent)
{
    auto *page = new ScrollArea(parent);
    page->setObjectName(QStringLiteral("galleryInterface"));
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("galleryContent"));
    // The selector is tied to the object name set just above, so the transparent background
    // applies to this widget alone and is not passed on to the controls inside it. Renaming one
    // without the other drops the rule.
    content->setStyleSheet(QStringLiteral("#galleryContent{background:transparent}"));
    // The scroll area takes ownership of the content here, which is why it was created without a
    // parent.
    page->setWidget(content);
    // Lets the content follow the size of the viewport; otherwise it would keep its own size, and
    // the stretches below would have no spare room to take up.
    page->setWidgetResizable(true);

    auto *root = new QVBoxLayout(content);
    root->setContentsMargins(36, 28, 36, 36);
    root->setSpacing(22);

    auto *title = new TitleLabel(QStringLiteral("Widget gallery"), content);
    auto *subtitle = new CaptionLabel(QStringLiteral("Cards, buttons, selectors, sliders and feedback of the kit"), content);
    root->addWidget(title);
    // The negative spacer is taken off the root spacing of 22, which leaves 22 - 18 = 4 pixels
    // between the title and its subtitle.
    root->addSpacing(-18);
    root->addWidget(subtitle);

    // Buttons.
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(new PushButton(FluentIcon::FOLDER, QStringLiteral("Load Data"), content));
    buttons->addWidget(new PrimaryPushButton(FluentIcon::PLAY_SOLID, QStringLiteral("Flash firmware"), content));
    auto *disabled = new PrimaryPushButton(QStringLiteral("Disabled"), content);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    auto *pill = new PillPushButton(QStringLiteral("Release Notes"), content);
    ::setFont(pill, 12);
    pill->setFixedSize(100, 32);
    buttons->addWidget(pill);
    auto *share = new TransparentToolButton(FluentIcon::SHARE, content);
    share->setFixedSize(32, 32);
    share->setIconSize(QSize(15, 15));
    buttons->addWidget(share);
    buttons->addWidget(new ToolButton(FluentIcon::CLOSE, content));
    auto *toggle = new ToggleToolButton(FluentIcon::ZOOM, content);
    toggle->setChecked(true);
    buttons->addWidget(toggle);
    buttons->addWidget(new HyperlinkLabel(QUrl(QStringLiteral("https://example.com")), QStringLiteral("Hyperlink label"), content));
    // Takes up the spare width, so the buttons stay together at the left instead of being spread
    // over the row.
    buttons->addStretch(1);
    root->addWidget(section(QStringLiteral("Buttons"), buttons, content));

    // Selectors and sliders.
    auto *selectors = new QGridLayout;
    selectors->setHorizontalSpacing(16);
    selectors->setVerticalSpacing(12);
    auto *placeholderCombo = new ComboBox(content);
    // This box is given no items, only the placeholder, while the next one gets three items and no
    // placeholder.
    placeholderCombo->setPlaceholderText(QStringLiteral("Select serial port"));
    placeholderCombo->setFixedWidth(240);
    auto *combo = new ComboBox(content);
    combo->addItems({QStringLiteral("Global Stats"), QStringLiteral("10 Minute Stats"), QStringLiteral("1 Minute Stats")});
    combo->setMinimumWidth(160);
    auto *slider = new Slider(Qt::Horizontal, content);
    slider->setRange(0, 1000);
    slider->setValue(640);
    auto *range = new RangeSlider(Qt::Horizontal, content);
    range->setRange(0, 1000);
    range->setRangeValues(220, 760);
    auto *switchButton = new SwitchButton(content);
    switchButton->setChecked(true);
    selectors->addWidget(placeholderCombo, 0, 0);
    selectors->addWidget(combo, 0, 1);
    selectors->addWidget(switchButton, 0, 2);
    selectors->addWidget(new SwitchButton(content), 0, 3);
    auto *spin = new QDoubleSpinBox(content);   // plain Qt controls follow the kit's theme too
    // QDoubleSpinBox rounds its limits and its value to the current number of decimals, two by
    // default, so the decimals are set before the range and the value. The value comes last
    // because it is clamped to the range, here 0.75 to 1.25.
    spin->setDecimals(6);
    spin->setRange(0.75, 1.25);
    spin->setValue(1.0);
    spin->setFixedWidth(105);
    selectors->addWidget(spin, 0, 4);
    // The second row shares the columns of the first: the slider spans columns 0 and 1, so it is
    // at least 240 + 16 + 160 = 416 pixels wide, and the range slider spans the two switch
    // columns.
    selectors->addWidget(slider, 1, 0, 1, 2);
    selectors->addWidget(range, 1, 2, 1, 2);
    // Column 5 holds nothing and is the one column with a stretch, so it absorbs the spare width
    // and the controls stay at the left.
    selectors->setColumnStretch(5, 1);
    root->addWidget(section(QStringLiteral("Selectors and sliders"), selectors, content));

    // Cards.
    auto *cards = new QHBoxLayout;
    cards->setSpacing(16);
    auto *stats = new CardWidget(content);
    auto *grid = new QGridLayout(stats);
    grid->setContentsMargins(16, 16, 16, 16);
    // Fixed sample figures that agree with each other: 5.02 V times 128.40 uA is about 644.6 uW,
    // shown as 0.64 mW. Changing the voltage or the current means working out the power again.
    const QList<QPair<QString, QString>> figures{{QStringLiteral("Avg Voltage"), QStringLiteral("5.02 V")},
                                                 {QStringLiteral("Avg Current"), QStringLiteral("128.40 uA")},
                                                 {QStringLiteral("Avg Power"), QStringLiteral("0.64 mW")}};
    // Matched to the figures by index, so there must be at least as many colour pairs as figures:
    // the loop below runs to figures.size() and does not check this list.
    const QList<QPair<QColor, QColor>> colours{{QColor(0xd1, 0x34, 0x38), QColor(0xff, 0x5e, 0x63)},
                                               {QColor(0x00, 0x78, 0xd4), QColor(0x4c, 0xc2, 0xff)},
                                               {QColor(0x1e, 0x84, 0x49), QColor(0x28, 0xa7, 0x45)}};
    // Each figure takes one grid column, with the caption in row 0 and the value in row 1; for i =
    // 1 that is "Avg Current" above "128.40 uA" in column 1.
    for (int i = 0; i < figures.size(); ++i) {
        grid->addWidget(new CaptionLabel(figures[i].first, stats), 0, i);
        auto *value = new SubtitleLabel(figures[i].second, stats);
        ::setFont(value, 24);
        value->setTextColor(colours[i].first, colours[i].second);
        grid->addWidget(value, 1, i);
    }
    auto *group = new GroupHeaderCardWidget(QStringLiteral("Calibration settings"), content);
    group->setBorderRadius(8);
    auto *rangeCombo = new ComboBox(group);
    rangeCombo->addItems({QStringLiteral("Low"), QStringLiteral("Mid"), QStringLiteral("High")});
    group->addGroup(FluentIcon::SPEED_OFF, QStringLiteral("Low range"), QStringLiteral("50 \u03a9 \u00b7 0.293 \u00b5A/LSB"), rangeCombo);
    group->addGroup(FluentIcon::SYNC, QStringLiteral("Restore factory calibration"),
                    QStringLiteral("Reset all ranges to gain 1 and offset 0"),
                    new PushButton(QStringLiteral("Restore"), group));
    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    left->addWidget(stats);
    auto *info = new SimpleCardWidget(content);
    auto *infoLayout = new QHBoxLayout(info);
    infoLayout->setContentsMargins(24, 18, 24, 18);
    infoLayout->setSpacing(18);
    auto *bigIcon = new IconWidget(FluentIcon::UPDATE, info);
    bigIcon->setFixedSize(40, 40);
    infoLayout->addWidget(bigIcon);
    auto *infoText = new QVBoxLayout;
    infoText->addWidget(new SubtitleLabel(QStringLiteral("Zentrel firmware"), info));
    auto *infoFigures = new QHBoxLayout;
    infoFigures->setSpacing(10);
    infoFigures->addWidget(new BodyLabel(QStringLiteral("Platform STM32"), info));
    infoFigures->addWidget(new VerticalSeparator(info));
    infoFigures->addWidget(new BodyLabel(QStringLiteral("Version 1.2.0"), info));
    infoFigures->addStretch(1);
    infoText->addLayout(infoFigures);
    // The text column has the only stretch in this row, so it takes the spare width and pushes the
    // button to the right edge of the card.
    infoLayout->addLayout(infoText, 1);
    infoLayout->addWidget(new PrimaryPushButton(QStringLiteral("Download Latest"), info));
    left->addWidget(info);
    // Equal stretch factors share the width evenly between the left column (figures above firmware
    // card) and the settings group, as far as their minimum sizes allow.
    cards->addLayout(left, 1);
    cards->addWidget(group, 1);
    root->addWidget(section(QStringLiteral("Cards"), cards, content));

    // Settings.
    auto *settings = new SettingCardGroup(QStringLiteral("Personalization"), content);
    // The switch card receives the address of this item and outlives the function, so the item
    // must not be an ordinary local. Being static, it is created on the first call and shared by
    // every gallery page built afterwards.
    static ConfigItem micaItem(QStringLiteral("Gallery"), QStringLiteral("Mica"), true);
    settings->addSettingCard(new SwitchSettingCard(FluentIcon::TRANSPARENT, QStringLiteral("Mica effect"),
                                                   QStringLiteral("Apply semi transparent to windows and surfaces"),
                                                   &micaItem, settings));
    // Unlike the Mica switch, this card is bound to the themeMode item of qconfig() itself, not to
    // one made for the gallery, so the gallery shares that setting with the rest of the process.
    settings->addSettingCard(new ComboBoxSettingCard(&qconfig().themeMode, FluentIcon::BRUSH,
                                                     QStringLiteral("Application theme"),
                                                     QStringLiteral("Change the appearance of your application"),
                                                     {QStringLiteral("Light"), QStringLiteral("Dark"),
                                                      QStringLiteral("Use system setting")},
                                                     settings));
    settings->addSettingCard(new HyperlinkCard(QUrl(QStringLiteral("https://example.com")), QStringLiteral("Open help page"),
                                               FluentIcon::HELP, QStringLiteral("Help"),
                                               QStringLiteral("Discover new features and data sheets"), settings));
    settings->addSettingCard(new PrimaryPushSettingCard(QStringLiteral("Provide feedback"), FluentIcon::FEEDBACK,
                                                        QStringLiteral("Provide feedback"),
                                                        QStringLiteral("Help us improve our products"), settings));
    // Added without section(), because the group was already given its own title.
    root->addWidget(settings);

    // Feedback.
    auto *feedback = new QGridLayout;
    feedback->setHorizontalSpacing(16);
    feedback->setVerticalSpacing(10);
    // The four bars fill a two by two block of this grid, which decides where they sit; they are
    // passed InfoBarPosition::NONE for that reason, as is the toast.
    feedback->addWidget(new InfoBar(InfoLevel::SUCCESS, QStringLiteral("Success"), QStringLiteral("Range values written."),
                                    content, -1, InfoBarPosition::NONE), 0, 0);
    feedback->addWidget(new InfoBar(InfoLevel::INFORMATION, QStringLiteral("Info"), QStringLiteral("You are using the latest version."),
                                    content, -1, InfoBarPosition::NONE), 0, 1);
    feedback->addWidget(new InfoBar(InfoLevel::WARNING, QStringLiteral("Warning"), QStringLiteral("Disconnect the load first."),
                                    content, -1, InfoBarPosition::NONE), 1, 0);
    feedback->addWidget(new InfoBar(InfoLevel::ERROR, QStringLiteral("Error"), QStringLiteral("Port is occupied."),
                                    content, -1, InfoBarPosition::NONE, false), 1, 1);
    auto *toast = new ProgressToast(InfoBarIcon::WARNING, QStringLiteral("Flashing firmware..."), false,
                                    InfoLevel::WARNING, InfoBarPosition::NONE, content);
    toast->setValue(62);
    // Spans both rows of bars in column 2. The top alignment keeps the toast at its own height
    // there, rather than stretching it over the two rows.
    feedback->addWidget(toast, 0, 2, 2, 1, Qt::AlignTop);
    feedback->setColumnStretch(3, 1);
    root->addWidget(section(QStringLiteral("Feedback"), feedback, content));
    // When the viewport is taller than the content, the spare height collects here and the
    // sections keep their spacing.
    root->addStretch(1);
    return page;
}

// A window with one real page, the gallery. The other navigation entries are added with addItem()
// and no page, so they only fill out the navigation bar for the picture.
class GalleryWindow : public MSFluentWindow
{
public:
    GalleryWindow()
    {
        setWindowTitle(QStringLiteral("Kit gallery"));
        setCustomBackgroundColor(QColor(240, 244, 249), QColor(32, 32, 32));
        QWidget *page = makeGalleryPage(this);
        addSubInterface(page, FluentIcon::PALETTE, QStringLiteral("Gallery"));
        // The elements of a braced list in a range-for must all have one type. Class template
        // deduction turns the literals into const char pointers, so "speed" and "sync" match
        // despite their different lengths, and the icons are held by address, which avoids copying
        // them.
        for (const auto &[key, icon, text] : {std::tuple{"speed", &FluentIcon::SPEED_HIGH, "Waveform"},
                                              std::tuple{"sync", &FluentIcon::SYNC, "Calibration"},
                                              std::tuple{"update", &FluentIcon::UPDATE, "Firmware"}}) {
            navigationInterface->addItem(QString::fromLatin1(key), *icon, QString::fromLatin1(text));
        }
        navigationInterface->addItem(QStringLiteral("help"), FluentIcon::HELP, QStringLiteral("Help"), {}, false,
                                     NavigationItemPosition::BOTTOM);
        navigationInterface->addItem(QStringLiteral("settings"), FluentIcon::BRUSH, QStringLiteral("Settings"), {}, true,
                                     NavigationItemPosition::BOTTOM);
    }
};

// The initialiser is run for its side effect, which enters the target in the registry during
// static initialisation. The window is built inside the lambda because widgets need a running
// QApplication, which does not exist that early. It has no parent, so whoever calls the lambda
// receives ownership.
const bool registered = registerRenderTarget(
    {QStringLiteral("kit-gallery"), QSize(1180, 1160), [] { return new GalleryWindow; },
     QStringLiteral("the kit's widgets in one navigation window")});

}  // namespace
