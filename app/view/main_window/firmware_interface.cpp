/*
 * Names the firmware page and applies its style sheet, and on destruction blocks without a time
 * limit, and without asking for a stop, until each running child thread has ended.
 */
#include "firmware_interface.h"

#include "style_sheet.h"

#include <QThread>

FirmwareInterface::FirmwareInterface(QWidget *parent) : SingleDirectionScrollArea(parent)
{
    initWidget();
}

FirmwareInterface::~FirmwareInterface()
{
    for (QThread *thread : findChildren<QThread *>()) {
        if (thread->isRunning())
            thread->wait();
    }
}

void FirmwareInterface::initWidget()
{
    setObjectName(QStringLiteral("firmwareInterface"));
    StyleSheet::FIRMWARE_INTERFACE.apply(this);
}
