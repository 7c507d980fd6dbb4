#pragma once

#include "card_widget.h"

class BodyLabel;
class HyperlinkLabel;
class ImageLabel;
class PillPushButton;
class PrimaryPushButton;
class QHBoxLayout;
class QVBoxLayout;
class StatisticsWidget;
class TitleLabel;
class TransparentToolButton;
class VerticalSeparator;

// The header card of the firmware page: logo, title, a link to the maker's source repository,
// the platform and the version and release date of the official image stored on this computer,
// a description, and the page's "Download Latest" and "Release Notes" buttons (the page connects
// them; the share button has no action).
//
// At construction, when no official image exists at OFFICIAL_FIRMWARE_PATH, a stored version or
// release date other than "NULL" is set to "NULL" (saved at once), so that the figures never
// describe an image that is not there. Nothing is written when both already hold "NULL" or when
// the image exists.
class AppInfoCard : public SimpleCardWidget
{
    Q_OBJECT

public:
    explicit AppInfoCard(QWidget *parent = nullptr);

    // Shows version and date as given (neither checked nor stored).
    void setFirmwareInfo(const QString &version, const QString &date);

    ImageLabel *iconLabel;
    TitleLabel *nameLabel;
    PrimaryPushButton *installButton;
    HyperlinkLabel *companyLabel;
    StatisticsWidget *platformWidget;
    VerticalSeparator *separator;
    StatisticsWidget *versionWidget;
    VerticalSeparator *separator2;
    StatisticsWidget *dateWidget;
    BodyLabel *descriptionLabel;
    PillPushButton *tagButton;
    TransparentToolButton *shareButton;

    QHBoxLayout *hBoxLayout;
    QVBoxLayout *vBoxLayout;
    QHBoxLayout *topLayout;
    QHBoxLayout *statisticsLayout;
    QHBoxLayout *buttonLayout;

private:
    void initLayout();
};
