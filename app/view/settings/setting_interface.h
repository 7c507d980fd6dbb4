#pragma once

#include "scroll_area.h"

#include <QPointer>
#include <QUrl>

#include <memory>

class ComboBoxSettingCard;
class HyperlinkCard;
class PrimaryPushSettingCard;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QSslConfiguration;
class ConfigItem;
class SettingCardGroup;
class SwitchSettingCard;
struct VersionReceipt;

// The settings page: the user's configuration items as setting cards in four groups, the help
// and feedback links and the About card, whose "Check update" starts the client version check.
// It also shows the restart notice, applies a new theme at once, forwards the mica switch to the
// main window and serves signalBus().checkUpdateSig with the version check.
//
// The version check fetches the client version document (CLIENT_VERSION_URL, https) with a new
// network manager per check and the cache bypassed, and either reports "Already Up to Date!" or
// offers the download page. Text coming from the server is shown as plain text only and logged
// on one line, cut to a few hundred characters. A check ends as failed when the server sends
// nothing for the transfer time-out (Qt's default, 30 s) or more than MaxVersionDocumentSize
// bytes.
//
// When a change made on this page cannot be saved, an error bar on the page says so and why.
class SettingInterface : public ScrollArea
{
    Q_OBJECT

public:
    explicit SettingInterface(QWidget *parent = nullptr);
    ~SettingInterface() override;

    // The address of the client version document; CLIENT_VERSION_URL unless set. Only https
    // addresses are fetched (tests point it at a local server).
    QUrl clientVersionUrl() const { return m_clientVersionUrl; }
    void setClientVersionUrl(const QUrl &url) { m_clientVersionUrl = url; }
    // TLS settings of the version requests (trusted authorities); the system's by default.
    void setSslConfiguration(const QSslConfiguration &configuration);
    // Milliseconds without any data after which a version request fails; Qt's default
    // transfer time-out (QNetworkRequest::DefaultTransferTimeoutConstant) unless set.
    int transferTimeout() const { return m_transferTimeout; }
    void setTransferTimeout(int milliseconds) { m_transferTimeout = milliseconds; }

    // A longer version document is not read: the check fails.
    static constexpr qint64 MaxVersionDocumentSize = 64 * 1024;

    QWidget *scrollWidget;
    ExpandLayout *expandLayout;
    QLabel *settingLabel;

    SettingCardGroup *personalGroup;
    SwitchSettingCard *micaCard;
    ComboBoxSettingCard *themeCard;
    ComboBoxSettingCard *zoomCard;
    ComboBoxSettingCard *languageCard;

    SettingCardGroup *updateSoftwareGroup;
    SwitchSettingCard *updateOnStartUpCard;

    SettingCardGroup *waveformGroup;
    SwitchSettingCard *antiAliasingCard;

    SettingCardGroup *aboutGroup;
    HyperlinkCard *helpCard;
    PrimaryPushSettingCard *feedbackCard;
    PrimaryPushSettingCard *aboutCard;

    // The manager of the check started last (each check releases its own when it ends).
    QPointer<QNetworkAccessManager> networkManager;

private:
    void initWidget();
    void initLayout();
    void _connectSignalToSlot();

    void _showRestartTooltip();
    void _onCheckUpdate();
    void _onVersionFetched(QNetworkReply *reply, const VersionReceipt &receipt);
    // The failure outcome: one log line and the error bar on this page.
    void _reportCheckFailure(const QString &text);
    // The error bar of a change made on this page that could not be saved.
    void _onSaveFailed(ConfigItem *item, const QString &reason);

    QUrl m_clientVersionUrl;
    int m_transferTimeout;
    std::unique_ptr<QSslConfiguration> m_sslConfiguration;
};
