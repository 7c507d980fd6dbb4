#pragma once

#include "card_widget.h"

class BodyLabel;
class CaptionLabel;
class ImageLabel;
class StatisticsWidget;
class TitleLabel;

// The calibration page's header card: logo, title, the publisher, the Device, Protocol and Status
// figures and a description. Passive: the page writes the Device and Status figures.
class CalibrationAppInfoCard : public SimpleCardWidget
{
    Q_OBJECT
public:
    explicit CalibrationAppInfoCard(QWidget *parent = nullptr);

    ImageLabel *iconLabel;
    TitleLabel *nameLabel;
    CaptionLabel *companyLabel;
    BodyLabel *descriptionLabel;
    StatisticsWidget *deviceWidget;
    StatisticsWidget *protocolWidget;   // "V1", never changes
    StatisticsWidget *statusWidget;
};
