/*
 * Runs the firmware page's two jobs, flashing an image to the meter and downloading the latest
 * official one, and stores the page's settings. A flash goes from the port lock through
 * chooseImage to a FlashWorker, whose result ends in onFlashFinished, where the controls and the
 * lock are given back. A download goes from startVersionCheck through onVersionFetched to
 * startFileDownload and onDownloadFinished. The jobs meet in the file at OFFICIAL_FIRMWARE_PATH,
 * which the download writes and the flash reads in official mode, and each keeps a toast of its
 * own that may vanish before the job ends.
 */
#include "firmware_interface.h"

#include "app_info_card.h"
#include "button.h"
#include "combo_box.h"
#include "config.h"
#include "download_worker.h"
#include "flash_worker.h"
#include "info_bar.h"
#include "logger.h"
#include "progress_toast.h"
#include "select_card.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "server_text.h"
#include "settings.h"
#include "style_sheet.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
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
    // wait() has no time limit here and returns at once for a thread that has ended; deleting must
    // come after it.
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
    // Connected last: SelectCard has already selected its stored source by then, so building the
    // page does not write that setting back.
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
    connect(&cfg(), &QConfig::saveFailed, this, &FirmwareInterface::onSaveFailed);
}

void FirmwareInterface::onSaveFailed(ConfigItem *item, const QString &reason)
{
    Config &config = cfg();
    // These are the settings that this page and its cards write; one added to the page must be
    // listed here too, or its failed save goes unreported.
    const QList<const ConfigItem *> mine{&config.firmwareMode, &config.customFirmwarePath,
                                         &config.localFirmwareVersion, &config.localReleaseDate};
    if (!mine.contains(item))
        return;   // changed on another page, which reports it
    InfoBar::error(tr("Settings Not Saved"), tr("The settings could not be saved: %1").arg(reason), this,
                   SAVE_FAILED_MS);
}

// The lock is taken before the image is examined, so from then on each way out has to release it:
// chooseImage does so when it refuses the image, onFlashFinished when the worker reports its end.
// Controls are disabled after the last check, which lets a refused start return without restoring
// them.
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
        // QThread::finished means that the thread has ended, unlike FlashWorker::finished, which
        // carries the result and leads to the flash button being enabled again; a new flash can
        // therefore start in between.
        connect(previous, &QThread::finished, previous, &QObject::deleteLater);
        // A thread that ended before the connect will not emit again, hence this second request;
        // asking for deletion twice is harmless in Qt.
        if (previous->isFinished())
            previous->deleteLater();
        m_retiredWorkers.removeIf([](const QPointer<FlashWorker> &w) { return w.isNull(); });
        m_retiredWorkers.append(previous);
    }
    // The worker gets the lock's device name, not the selector's text. The slots are connected
    // before start(), so that no early message is lost, and signals emitted on the worker's thread
    // are queued to the page's thread, where widgets may be touched.
    flashWorker = new FlashWorker(lock.deviceName(), path);
    connect(flashWorker, &FlashWorker::progress, this, &FirmwareInterface::updateFlashProgress);
    connect(flashWorker, &FlashWorker::info_msg, this, &FirmwareInterface::updateFlashInfo);
    connect(flashWorker, &FlashWorker::warn_msg, this, &FirmwareInterface::updateFlashWarn);
    connect(flashWorker, &FlashWorker::finished, this, &FirmwareInterface::onFlashFinished);
    flashWorker->start();
}

// Runs with the lock held and hands it back before each error bar, since no worker will follow to
// do it.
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
    // The toast deletes itself once closed, which can be before the worker ends; the QPointer is
    // null then and the value is dropped.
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

// Re-enables exactly the controls that onFlashFirmware disabled, so the two lists must stay alike.
// With a toast, the outcome shows as a fixed title and the worker's message goes to the log; after
// a failure without one, a bar shows the message itself for one second.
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

QUrl FirmwareInterface::defaultFirmwareVersionUrl()
{
    return QUrl(QString::fromLatin1(FIRMWARE_VERSION_URL));
}

void FirmwareInterface::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = std::make_unique<QSslConfiguration>(configuration);
}

void FirmwareInterface::startVersionCheck()
{
    toast = ProgressToast::create(InfoBarIcon::WARNING, tr("Checking for updates..."), false, InfoLevel::WARNING,
                                  InfoBarPosition::TOP_RIGHT, this);

    auto *manager = new QNetworkAccessManager(this);
    versionManager = manager;

    QNetworkRequest request(m_firmwareVersionUrl);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A server that stops sending ends the check as a failure instead of keeping the toast up.
    request.setTransferTimeout(m_transferTimeoutMs);
    if (m_sslConfiguration)
        request.setSslConfiguration(*m_sslConfiguration);

    QNetworkReply *reply = manager->get(request);
    // The page is the context object, so the handler is dropped if the page goes first; the
    // captured reply ties the handler to its own request even after another click has replaced
    // versionManager.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionFetched(reply); });
}

namespace {

// Whether the firmware address of a version document may be fetched: only absolute https on
// the document's own host and port. Anything else could
// copy a local file (file:, data:) into the image that is flashed next, let anyone on the path
// swap it (http:), or fetch it from a host nobody vouched for.
bool firmwareUrlAllowed(const QString &url, const QUrl &documentUrl)
{
    // QUrl lowers the case of scheme and host, so plain comparisons are enough. A missing port
    // counts as 443: an address without a port matches a document at :443, while one at :8443 is
    // refused unless the document uses 8443 too.
    const QUrl target(url);
    return target.isValid() && !target.isRelative() && target.scheme() == QLatin1String("https")
           && !target.host().isEmpty() && target.host() == documentUrl.host()
           && target.port(443) == documentUrl.port(443);
}

} // namespace

void FirmwareInterface::onVersionFetched(QNetworkReply *reply)
{
    // Ends the handling: the reply and the manager that issued it are released.
    const auto release = [reply] {
        // This runs inside a signal of the reply, so both objects are deleted later, from the
        // event loop, rather than on the spot.
        reply->deleteLater();
        if (QNetworkAccessManager *manager = reply->manager())
            manager->deleteLater();
    };

    // HTTP failures such as 404 and a transfer time-out count as errors here too.
    if (reply->error() != QNetworkReply::NoError) {
        onDownloadError(tr("Failed to fetch version info: ") + reply->errorString());
        release();
        return;
    }

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        onDownloadError(parseError.errorString());
        release();
        return;
    }
    if (!document.isObject()) {
        onDownloadError(QStringLiteral("the firmware version document is not a JSON object"));
        release();
        return;
    }

    // Text members as they stand; other JSON values in their compact form; "url" only as text.
    const QJsonObject object = document.object();
    const auto member = [&object](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isUndefined() ? QStringLiteral("Unknown") : jsonValueText(value);
    };
    const QString version = member("version");
    const QString date = member("release date");
    const QJsonValue urlValue = object.value(QLatin1String("url"));
    const QString url = urlValue.isString() ? urlValue.toString() : QString();

    logger.info(QStringLiteral("Latest version: ") + oneLogLine(version) + QStringLiteral(", Release date: ")
                + oneLogLine(date) + QStringLiteral(", URL: ") + oneLogLine(url));

    // The address is judged before the version, so a disallowed one is reported even when the
    // stored version is current. Versions are compared as text for equality, not order: with
    // "1.10" stored, an offered "1.9" is downloaded.
    if (url.isEmpty()) {
        onDownloadError(QStringLiteral("Firmware URL not found in response"));
    } else if (!firmwareUrlAllowed(url, m_firmwareVersionUrl)) {
        onDownloadError(QStringLiteral("Firmware URL is not allowed: ") + url);
    } else if (cfg().localFirmwareVersion.value().toString() == version) {
        if (toast) {
            toast->setIcon(InfoBarIcon::SUCCESS);
            toast->setTitle(tr("Already Latest."));
            toast->success(2000);
            toast = nullptr;
        }
    } else {
        startFileDownload(url, version, date);
    }
    release();
}

void FirmwareInterface::startFileDownload(const QString &url, const QString &version, const QString &date)
{
    if (toast) {
        toast->setTitle(tr("Downloading firmware..."));
        toast->setValue(0);
    }

    // The transfer of an earlier download is abandoned: nothing it does on its way out reaches
    // the page.
    if (worker)
        disconnect(worker.get(), nullptr, this, nullptr);
    // The new worker is built before the assignment destroys the old one, so cutting the old
    // connections has to come first.
    worker = std::make_unique<DownloadWorker>(url, OFFICIAL_FIRMWARE_PATH());
    worker->setTransferTimeout(m_transferTimeoutMs);
    if (m_sslConfiguration)
        worker->setSslConfiguration(*m_sslConfiguration);
    connect(worker.get(), &DownloadWorker::progress, this, &FirmwareInterface::updateProgress);
    // Version and date are captured by value, so what gets stored belongs to this download even if
    // a newer check has read another document meanwhile.
    connect(worker.get(), &DownloadWorker::finished, this,
            [this, version, date](bool success, const QString &) { onDownloadFinished(success, version, date); });
    worker->run();
}

void FirmwareInterface::updateProgress(int value)
{
    if (toast)
        toast->setValue(value);
}

// The settings change only after a successful transfer, because the next check takes a stored
// version equal to the server's to mean that the image is current.
void FirmwareInterface::onDownloadFinished(bool success, const QString &version, const QString &date)
{
    if (!success) {
        onDownloadError(tr("Download failed."));
        return;
    }
    if (toast) {
        toast->setIcon(InfoBarIcon::SUCCESS);
        toast->setTitle(tr("Firmware Download Complete."));
        toast->success(2000);
    }
    qconfig().set(cfg().localFirmwareVersion, version);
    qconfig().set(cfg().localReleaseDate, date);
    infoCard->setFirmwareInfo(version, date);
}

// Shared end for failures of the check and of the download. Clearing `toast` detaches the page
// from it, so a late progress value cannot touch the failed toast while it is still showing.
void FirmwareInterface::onDownloadError(const QString &msg)
{
    if (!toast)
        return;
    toast->setIcon(InfoBarIcon::ERROR);
    toast->setTitle(msg);
    toast->error(3000);
    toast = nullptr;
}

// A cancelled dialog gives an empty path and changes nothing. The file is not examined here;
// chooseImage does that when a flash starts.
void FirmwareInterface::onChooseCustomFile()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Firmware"), QString(),
                                                      QStringLiteral("Bin Files (*.bin);;All Files (*)"));
    if (path.isEmpty())
        return;
    qconfig().set(cfg().customFirmwarePath, path);
    selectCard->updateCustomPathDisplay();
    // Index 1 is the custom entry; switching to it makes onSourceChanged store the mode, so
    // picking a file also selects it for the next flash.
    if (selectCard->chooseComboBox->currentIndex() != 1)
        selectCard->chooseComboBox->setCurrentIndex(1);
}

void FirmwareInterface::onSourceChanged(int index)
{
    // The entry's index is itself the stored mode that chooseImage reads: 0 for official, 1 for
    // custom.
    qconfig().set(cfg().firmwareMode, index);
}
