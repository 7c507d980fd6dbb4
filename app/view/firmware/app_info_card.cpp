/*
 * Builds the firmware page's header card and fills its version and release date from the stored
 * settings. Construction creates the widgets with placeholders, compares the settings with the
 * image on disk, then shows the resulting pair and arranges the layouts. The card reads and resets
 * the settings but sends no request itself; after a download the page stores the new values and
 * passes them in through setFirmwareInfo.
 */
#include "app_info_card.h"

#include "button.h"
#include "config.h"
#include "font.h"
#include "icon_widget.h"
#include "label.h"
#include "settings.h"
#include "statistics_widget.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// Serves both as the text shown for an unknown figure and as the value written to the settings, so
// a comparison with it tells whether a reset is still needed.
const QString NO_VALUE = ConfigKeys::NO_FIRMWARE;

} // namespace

AppInfoCard::AppInfoCard(QWidget *parent)
    : SimpleCardWidget(parent),
      iconLabel(new ImageLabel(QStringLiteral(":/app/images/firmware_logo.svg"), this)),
      nameLabel(new TitleLabel(tr("Zentrel firmware"), this)),
      installButton(new PrimaryPushButton(tr("Download Latest"), this)),
      // The maker's name is a fixed caption, never translated.
      companyLabel(new HyperlinkLabel(QUrl(QString::fromLatin1(REPO_URL)), QString::fromLatin1(AUTHOR), this)),
      platformWidget(new StatisticsWidget(tr("Platform"), QStringLiteral("STM32"), this)),
      separator(new VerticalSeparator(this)),
      versionWidget(new StatisticsWidget(tr("Version"), NO_VALUE, this)),
      separator2(new VerticalSeparator(this)),
      dateWidget(new StatisticsWidget(tr("Release Date"), NO_VALUE, this)),
      descriptionLabel(new BodyLabel(
          tr("Zentrel is a portable USB uA Power meter with a PD spoofing function, enabling electronic "
             "engineers and enthusiasts to conveniently conduct power consumption tests and provide "
             "adjustable power supplies."),
          this)),
      tagButton(new PillPushButton(tr("Release Notes"), this)),
      shareButton(new TransparentToolButton(FluentIcon::SHARE, this)),
      hBoxLayout(new QHBoxLayout(this)),
      vBoxLayout(new QVBoxLayout),
      topLayout(new QHBoxLayout),
      statisticsLayout(new QHBoxLayout),
      buttonLayout(new QHBoxLayout)
{
    iconLabel->setBorderRadius(8, 8, 8, 8);
    iconLabel->scaledToWidth(120);
    installButton->setFixedWidth(160);
    descriptionLabel->setWordWrap(true);
    // A pill button can be toggled by default; this one just opens a page, so a click must not
    // leave it checked.
    tagButton->setCheckable(false);
    ::setFont(tagButton, 12, QFont::Normal);
    tagButton->setFixedSize(100, 32);
    shareButton->setFixedSize(32, 32);
    shareButton->setIconSize(QSize(15, 15));

    Config &config = cfg();
    QString version = config.localFirmwareVersion.value().toString();
    QString date = config.localReleaseDate.value().toString();
    if (!QFileInfo::exists(OFFICIAL_FIRMWARE_PATH())) {
        // The reset also matters to the page's next check, which compares this value with the
        // server's: a leftover "1.2" without its image could end in "Already Latest." instead of a
        // download. Each value is tested on its own, so with "1.2" and a date already at the
        // placeholder one write happens.
        if (version != NO_VALUE) {
            version = NO_VALUE;
            qconfig().set(config.localFirmwareVersion, NO_VALUE);
        }
        if (date != NO_VALUE) {
            date = NO_VALUE;
            qconfig().set(config.localReleaseDate, NO_VALUE);
        }
    }
    setFirmwareInfo(version, date);
    initLayout();
}

void AppInfoCard::setFirmwareInfo(const QString &version, const QString &date)
{
    versionWidget->setValue(version);
    dateWidget->setValue(date);
}

// The inner layouts have no parent until they are nested here, which is also when the card takes
// ownership of them.
void AppInfoCard::initLayout()
{
    hBoxLayout->setSpacing(30);
    hBoxLayout->setContentsMargins(34, 24, 24, 24);
    hBoxLayout->addWidget(iconLabel);
    hBoxLayout->addLayout(vBoxLayout);

    vBoxLayout->setContentsMargins(0, 0, 0, 0);
    // Zero spacing makes the explicit addSpacing calls the whole gap between rows: 3, 20, 20 and
    // 12 pixels.
    vBoxLayout->setSpacing(0);
    vBoxLayout->addLayout(topLayout);
    vBoxLayout->addSpacing(3);
    vBoxLayout->addWidget(companyLabel);
    vBoxLayout->addSpacing(20);
    vBoxLayout->addLayout(statisticsLayout);
    vBoxLayout->addSpacing(20);
    vBoxLayout->addWidget(descriptionLabel);
    vBoxLayout->addSpacing(12);
    vBoxLayout->addLayout(buttonLayout);

    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(nameLabel);
    topLayout->addWidget(installButton, 0, Qt::AlignRight);

    statisticsLayout->setContentsMargins(0, 0, 0, 0);
    statisticsLayout->setSpacing(10);
    statisticsLayout->addWidget(platformWidget);
    statisticsLayout->addWidget(separator);
    statisticsLayout->addWidget(versionWidget);
    statisticsLayout->addWidget(separator2);
    statisticsLayout->addWidget(dateWidget);
    statisticsLayout->setAlignment(Qt::AlignLeft);

    buttonLayout->setContentsMargins(0, 0, 0, 0);
    buttonLayout->addWidget(tagButton, 0, Qt::AlignLeft);
    buttonLayout->addWidget(shareButton, 0, Qt::AlignRight);
}
