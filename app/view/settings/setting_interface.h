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
class SettingCardGroup;
class SwitchSettingCard;

// The settings page: the user's configuration items as setting cards in four groups, the help
// and feedback links and the About card, whose "Check update" starts the client version check.
// It also shows the restart notice, applies a new theme at once, forwards the mica switch to the
// main window and serves signalBus().checkUpdateSig with the version check.
//
// The version check fetches the client version document (CLIENT_VERSION_URL, https) with a new
// network manager per check and the cache bypassed, and either reports "Already Up to Date!" or
// offers the download page. Text coming from the server is shown as plain text only and logged
// on one line.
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
    void _onVersionFetched(QNetworkReply *reply);
    // The failure outcome: one log line and the error bar on this page.
    void _reportCheckFailure(const QString &text);

    QUrl m_clientVersionUrl;
    std::unique_ptr<QSslConfiguration> m_sslConfiguration;
};
