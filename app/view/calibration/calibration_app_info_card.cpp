/*
 * Builds the header card once, in the constructor: the logo on the left and a text column on the
 * right, with the three figures in a row between the publisher and the description. Nothing here
 * reacts to events. The figures start with placeholder texts, and the calibration page later
 * overwrites the Device and Status values through the public widget pointers.
 */
#include "calibration_app_info_card.h"

#include "settings.h"
#include "statistics_widget.h"

#include "icon_widget.h"
#include "label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

CalibrationAppInfoCard::CalibrationAppInfoCard(QWidget *parent) : SimpleCardWidget(parent)
{
    iconLabel = new ImageLabel(QStringLiteral(":/app/images/cali_logo.svg"), this);
    iconLabel->setBorderRadius(8, 8, 8, 8);
    iconLabel->scaledToWidth(120);

    nameLabel = new TitleLabel(tr("Parameter Calibration"), this);
    companyLabel = new CaptionLabel(QString::fromUtf8(AUTHOR), this);
    descriptionLabel = new BodyLabel(
        tr("Read and safely calibrate the independent Low, Mid and High current ranges. Calibration values are "
           "stored in the device."),
        this);
    descriptionLabel->setWordWrap(true);

    // "Not selected" and "Not read" are the same texts the page writes when the port text is empty
    // and when it disconnects, so the card reads the same before and after a session.
    deviceWidget = new StatisticsWidget(tr("Device"), tr("Not selected"), this);
    protocolWidget = new StatisticsWidget(tr("Protocol"), QStringLiteral("V1"), this);
    statusWidget = new StatisticsWidget(tr("Status"), tr("Not read"), this);
    auto *separator1 = new VerticalSeparator(this);
    auto *separator2 = new VerticalSeparator(this);

    auto *root = new QHBoxLayout(this);
    root->setSpacing(30);
    root->setContentsMargins(34, 24, 24, 24);
    root->addWidget(iconLabel);

    // Created without a parent; root->addLayout() below adopts it.
    auto *content = new QVBoxLayout;
    content->setSpacing(0);
    content->addWidget(nameLabel);
    content->addSpacing(3);
    content->addWidget(companyLabel);
    content->addSpacing(20);

    auto *figures = new QHBoxLayout;
    figures->setSpacing(10);
    figures->setAlignment(Qt::AlignLeft);
    figures->addWidget(deviceWidget);
    figures->addWidget(separator1);
    figures->addWidget(protocolWidget);
    figures->addWidget(separator2);
    figures->addWidget(statusWidget);
    content->addLayout(figures);
    content->addSpacing(20);
    content->addWidget(descriptionLabel);
    root->addLayout(content);
}
