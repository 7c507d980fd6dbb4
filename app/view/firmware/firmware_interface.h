#pragma once

#include "scroll_area.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>

class AppInfoCard;
class ConfigItem;
class DownloadWorker;
class FlashWorker;
class ProgressToast;
class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;
class QVBoxLayout;
class SelectCard;

// The firmware page: the information card above the source card, scrolling vertically. Its
// object name, "firmwareInterface", is its navigation route key; its class name is its owner
// name at the serial-port lock and its style-sheet selector.
//
// "Flash firmware" takes the port lock, checks the image of the chosen source (a regular,
// readable file of at least one byte), disables the flash button, the port selector and the
// "Choose" button, shows a progress toast and runs one FlashWorker; the worker's messages show as
// info and warning bars, and its end re-enables the controls, turns the toast to success or
// failure and releases the lock. A start check that fails shows its message and leaves the page
// idle with the lock free.
//
// The main window only constructs the page; closing the window does not stop a flash. The page
// owns its workers (they have no Qt parent): a replaced worker is deleted once its thread has
// ended, and the page's destructor waits for every flash thread still running, so a flash in
// progress at exit is finished rather than cut off.
class FirmwareInterface : public SingleDirectionScrollArea
{
    Q_OBJECT

public:
    static constexpr const char *OWNER_NAME = "FirmwareInterface";
    // How long the page's info, warning and start-error bars stay.
    static constexpr int BAR_DURATION_MS = 2000;
    // A setting of this page that could not be saved: the bar stays until it is closed.
    static constexpr int SAVE_FAILED_MS = -1;

    explicit FirmwareInterface(QWidget *parent = nullptr);
    ~FirmwareInterface() override;

    // Starts a flash of the chosen source's image on the selected port (the flash button's slot).
    void onFlashFirmware();

    QWidget *scrollWidget;
    QVBoxLayout *vBoxLayout = nullptr;
    AppInfoCard *infoCard;
    SelectCard *selectCard;
    // The toast of the current or last flash (it deletes itself once closed); none before the
    // first flash.
    QPointer<ProgressToast> flashToast;
    // The worker of the current or last flash, owned by the page; none before the first flash.
    FlashWorker *flashWorker = nullptr;

    // "Download Latest": each click fetches the firmware version document with a new toast
    // and a new network manager; a version other than the stored one downloads the image into
    // OFFICIAL_FIRMWARE_PATH (replaced atomically, only once completely received) and then
    // stores and shows the new version and release date. The image address must be absolute
    // https on the document's own host and port; both transfers end after a time without data.
    //
    // The current toast: set at each check, none after "Already Latest." and after an error
    // (it deletes itself once closed).
    QPointer<ProgressToast> toast;
    // The manager of the latest check (a child of the page, released with its reply).
    QPointer<QNetworkAccessManager> versionManager;
    // The worker of the latest download, owned by the page alone; a later download replaces it.
    std::unique_ptr<DownloadWorker> worker;

    // Where the version document is fetched from (FIRMWARE_VERSION_URL unless a test says
    // otherwise); the image must come from its host and port.
    QUrl firmwareVersionUrl() const { return m_firmwareVersionUrl; }
    void setFirmwareVersionUrl(const QUrl &url) { m_firmwareVersionUrl = url; }
    // Connection settings for both requests (tests trust their own certificate through this).
    void setSslConfiguration(const QSslConfiguration &configuration);
    // Time without data after which either request fails (milliseconds; Qt's 30 s by default).
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }

private:
    void initWidget();
    void connectSignalToSlot();

    // The image of the chosen source when it can be flashed; otherwise shows the source's
    // message and returns an empty text.
    QString chooseImage();
    void updateFlashProgress(int value);
    void updateFlashInfo(const QString &info);
    void updateFlashWarn(const QString &warn);
    void onFlashFinished(bool success, const QString &msg);

    // The firmware version check and download ("Download Latest").
    void startVersionCheck();
    void onVersionFetched(QNetworkReply *reply);
    void startFileDownload(const QString &url, const QString &version, const QString &date);
    void updateProgress(int value);
    void onDownloadFinished(bool success, const QString &version, const QString &date);
    void onDownloadError(const QString &msg);

    void onChooseCustomFile();
    void onSourceChanged(int index);
    void onSaveFailed(ConfigItem *item, const QString &reason);

    // Replaced workers whose threads may still be ending; each deletes itself when its thread
    // ends, and the destructor waits for those left.
    QList<QPointer<FlashWorker>> m_retiredWorkers;

    static QUrl defaultFirmwareVersionUrl();
    QUrl m_firmwareVersionUrl = defaultFirmwareVersionUrl();
    std::unique_ptr<QSslConfiguration> m_sslConfiguration;
    int m_transferTimeoutMs = 30000;   // QNetworkRequest::DefaultTransferTimeoutConstant
};
