#include "firmware_interface.h"

#include "app_info_card.h"
#include "button.h"
#include "combo_box.h"
#include "config.h"
#include "flash_worker.h"
#include "info_bar.h"
#include "logger.h"
#include "progress_toast.h"
#include "select_card.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "settings.h"
#include "style_sheet.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString OWNER = QString::fromLatin1(FirmwareInterface::OWNER_NAME);

// Something that can be flashed: a regular file (after links) that opens for reading and holds
// at least one byte. A folder or an empty file would otherwise reboot the meter into its boot
// loader for nothing, or be reported as flashed.
bool isFlashableImage(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() <= 0)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

// Waits for a worker's thread and deletes the worker.
void retire(FlashWorker *worker)
{
    if (!worker)
        return;
    worker->wait();
    delete worker;
}

} // namespace

FirmwareInterface::FirmwareInterface(QWidget *parent)
    : SingleDirectionScrollArea(parent),
      scrollWidget(new QWidget(this)),
      infoCard(new AppInfoCard(this)),
      selectCard(new SelectCard(this))
{
    initWidget();
}

FirmwareInterface::~FirmwareInterface()
{
    // Destroying a running thread aborts the process, and cutting a flash off could leave the
    // meter without firmware: wait for every flash thread (the worker's own time-outs bound it).
    retire(flashWorker);
    flashWorker = nullptr;
    for (const QPointer<FlashWorker> &worker : std::as_const(m_retiredWorkers))
        retire(worker.data());
    // Any other thread of the page's own.
    for (QThread *thread : findChildren<QThread *>()) {
        if (thread->isRunning())
            thread->wait();
    }
}

void FirmwareInterface::initWidget()
{
    resize(1000, 800);
    setWidget(scrollWidget);
    setWidgetResizable(true);
    setObjectName(QStringLiteral("firmwareInterface"));

    vBoxLayout = new QVBoxLayout(scrollWidget);
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));
    vBoxLayout->setSpacing(10);
    vBoxLayout->setContentsMargins(0, 0, 15, 0);
    vBoxLayout->addWidget(infoCard, 0, Qt::AlignTop);
    vBoxLayout->addWidget(selectCard, 0, Qt::AlignTop);
    vBoxLayout->addStretch(1);

    StyleSheet::FIRMWARE_INTERFACE.apply(this);
    connectSignalToSlot();
}

void FirmwareInterface::connectSignalToSlot()
{
    connect(infoCard->installButton, &QPushButton::clicked, this, &FirmwareInterface::startVersionCheck);
    connect(infoCard->tagButton, &QPushButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(RELEASE_NOTES_URL))); });
    connect(selectCard->chooseButton, &QPushButton::clicked, this, &FirmwareInterface::onChooseCustomFile);
    connect(selectCard->chooseComboBox, &ComboBox::currentIndexChanged, this, &FirmwareInterface::onSourceChanged);
    connect(selectCard->flashButton, &QPushButton::clicked, this, &FirmwareInterface::onFlashFirmware);
}

void FirmwareInterface::onFlashFirmware()
{
    const auto lock = serialWorker().open_serial(OWNER, selectCard->portComboBox->currentText());
    if (lock == SerialWorker::PortState::OCCUPIED) {
        InfoBar::error(tr("Error"), tr("Serial port is occupied by another module. Please release it first."), this,
                       BAR_DURATION_MS, InfoBarPosition::BOTTOM_RIGHT, true);
        return;
    }
    if (lock == SerialWorker::PortState::NAME_EMPTY) {
        InfoBar::error(tr("Error"), tr("Please select a serial port."), this, BAR_DURATION_MS,
                       InfoBarPosition::BOTTOM_RIGHT, true);
        return;
    }

    const QString path = chooseImage();
    if (path.isEmpty())
        return;

    selectCard->flashButton->setEnabled(false);
    selectCard->portComboBox->setEnabled(false);
    selectCard->chooseButton->setEnabled(false);

    flashToast = ProgressToast::create(InfoBarIcon::WARNING, tr("Preparing to flash..."), false, InfoLevel::WARNING,
                                       InfoBarPosition::TOP_RIGHT, this);

    // The worker of the last run may still be closing its port: it deletes itself once its
    // thread has ended (connected before asking, so that an end in between is not missed).
    if (FlashWorker *previous = flashWorker) {
        connect(previous, &QThread::finished, previous, &QObject::deleteLater);
        if (previous->isFinished())
            previous->deleteLater();
        m_retiredWorkers.removeIf([](const QPointer<FlashWorker> &w) { return w.isNull(); });
        m_retiredWorkers.append(previous);
    }
    flashWorker = new FlashWorker(lock.deviceName(), path);
    connect(flashWorker, &FlashWorker::progress, this, &FirmwareInterface::updateFlashProgress);
    connect(flashWorker, &FlashWorker::info_msg, this, &FirmwareInterface::updateFlashInfo);
    connect(flashWorker, &FlashWorker::warn_msg, this, &FirmwareInterface::updateFlashWarn);
    connect(flashWorker, &FlashWorker::finished, this, &FirmwareInterface::onFlashFinished);
    flashWorker->start();
}

QString FirmwareInterface::chooseImage()
{
    Config &config = cfg();
    if (config.firmwareMode.value().toInt() == 0) {
        const QString path = OFFICIAL_FIRMWARE_PATH();
        if (isFlashableImage(path))
            return path;
        serialWorker().close_serial(OWNER);
        InfoBar::error(tr("Error"), tr("Official firmware not found. Please download it first."), this,
                       BAR_DURATION_MS, InfoBarPosition::BOTTOM_RIGHT, true);
        return QString();
    }
    const QString path = config.customFirmwarePath.value().toString();
    if (isFlashableImage(path))
        return path;
    serialWorker().close_serial(OWNER);
    InfoBar::error(tr("Error"), tr("Custom firmware path is invalid. Please select a file."), this, BAR_DURATION_MS,
                   InfoBarPosition::BOTTOM_RIGHT, true);
    return QString();
}

void FirmwareInterface::updateFlashProgress(int value)
{
    if (flashToast)
        flashToast->setValue(value);
}

void FirmwareInterface::updateFlashInfo(const QString &info)
{
    InfoBar::info(tr("Info"), info, this, BAR_DURATION_MS, InfoBarPosition::BOTTOM_RIGHT, true);
}

void FirmwareInterface::updateFlashWarn(const QString &warn)
{
    InfoBar::warning(tr("Warning"), warn, this, BAR_DURATION_MS, InfoBarPosition::BOTTOM_RIGHT, true);
}

void FirmwareInterface::onFlashFinished(bool success, const QString &msg)
{
    selectCard->flashButton->setEnabled(true);
    selectCard->portComboBox->setEnabled(true);
    selectCard->chooseButton->setEnabled(true);

    if (success) {
        if (flashToast) {
            flashToast->setIcon(InfoBarIcon::SUCCESS);
            flashToast->setTitle(tr("Flash Complete"));
            logger.info(QStringLiteral("msg: ") + msg);
            flashToast->success(2000);
        }
    } else if (flashToast) {
        flashToast->setIcon(InfoBarIcon::ERROR);
        flashToast->setTitle(tr("Flash Failed"));
        logger.error(QStringLiteral("msg: ") + msg);
        flashToast->error(2000);
    } else {
        InfoBar::error(tr("Error happened"), msg, this, 1000, InfoBarPosition::BOTTOM_RIGHT);
    }

    serialWorker().close_serial(OWNER);
}

void FirmwareInterface::startVersionCheck() {}

void FirmwareInterface::onChooseCustomFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Firmware"), QString(),
                                                      QStringLiteral("Bin Files (*.bin);;All Files (*)"));
    if (path.isEmpty())
        return;
    qconfig().set(cfg().customFirmwarePath, path);
    selectCard->updateCustomPathDisplay();
    if (selectCard->chooseComboBox->currentIndex() != 1)
        selectCard->chooseComboBox->setCurrentIndex(1);
}

void FirmwareInterface::onSourceChanged(int index)
{
    qconfig().set(cfg().firmwareMode, index);
}
