/*
 * Builds the settings page and runs the update check started from it. The constructor creates
 * cards bound to items of the shared Config, then initWidget() styles the page, stacks the cards
 * and wires the signals, so every card must exist before it is called. A check travels from the
 * signal bus through an HTTPS request whose handlers share one receipt, and ends in
 * _onVersionFetched(), which compares versions and offers the download. Its failures all meet in
 * _reportCheckFailure(). Config also reports back here when a change needs a restart or could not
 * be saved.
 */
#include "setting_interface.h"

#include "config.h"
#include "logger.h"
#include "server_text.h"
#include "settings.h"
#include "signal_bus.h"
#include "style_sheet.h"
#include "version_check.h"

#include "font.h"
#include "info_bar.h"
#include "message_box.h"
#include "setting_card.h"
#include "style_sheet_base.h"

#include <QDesktopServices>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <exception>
#include <memory>

namespace settings_page {

// The program's card group: the kit's, with a smaller title (16 px instead of 20 px).
class SettingCardGroup : public ::SettingCardGroup
{
public:
    // The base constructor runs first, so this font replaces the one it gave titleLabel. The
    // leading :: is needed: inside the class a plain setFont would find the QWidget member instead
    // of the free function.
    explicit SettingCardGroup(const QString &title, QWidget *parent = nullptr)
        : ::SettingCardGroup(title, parent)
    {
        ::setFont(titleLabel, 16, QFont::DemiBold);
    }
};

} // namespace settings_page

namespace {

// Display times of the info bars, in milliseconds.
constexpr int RESTART_NOTICE_MS = 1500;
constexpr int UP_TO_DATE_MS = 2000;
constexpr int NEW_VERSION_MS = 3000;
constexpr int CHECK_FAILED_MS = 3000;
constexpr int SAVE_FAILED_MS = -1;   // stays until closed

// A failure of one version check, carrying the text shown and logged.
class CheckFailure : public std::exception
{
public:
    // m_utf8 is converted from m_text, not from the parameter, which has already been moved from
    // at that point.
    explicit CheckFailure(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const char *what() const noexcept override { return m_utf8.constData(); }
    const QString &text() const { return m_text; }

private:
    // The order of these two matters: members are initialised as declared, and m_utf8 reads
    // m_text. Keeping the bytes as a member also keeps the pointer returned by what() valid as
    // long as the exception lives.
    QString m_text;
    QByteArray m_utf8;
};

} // namespace

// expandLayout is built on scrollWidget, so scrollWidget has to stay declared before it in the
// class. The title label is a child of the page rather than of scrollWidget, and therefore stays
// in place while the cards scroll.
SettingInterface::SettingInterface(QWidget *parent)
    : ScrollArea(parent),
      scrollWidget(new QWidget),
      expandLayout(new ExpandLayout(scrollWidget)),
      settingLabel(new QLabel(tr("Settings"), this)),
      m_clientVersionUrl(QUrl(QString::fromLatin1(CLIENT_VERSION_URL))),
      m_transferTimeout(QNetworkRequest::DefaultTransferTimeoutConstant)
{
    Config &config = cfg();

    // The qualified name selects the group with the smaller title; the kit's class has the same
    // name in the global namespace.
    personalGroup = new settings_page::SettingCardGroup(tr("Personalization"), scrollWidget);
    micaCard = new SwitchSettingCard(FluentIcon::TRANSPARENT, tr("Mica effect"),
                                     tr("Apply semi transparent to windows and surfaces"),
                                     &config.micaEnabled, personalGroup);
    themeCard = new ComboBoxSettingCard(&config.themeMode, FluentIcon::BRUSH, tr("Application theme"),
                                        tr("Change the appearance of your application"),
                                        {tr("Light"), tr("Dark"), tr("Use system setting")}, personalGroup);
    zoomCard = new ComboBoxSettingCard(&config.dpiScale, FluentIcon::ZOOM, tr("Interface zoom"),
                                       tr("Change the size of widgets and fonts"),
                                       {QStringLiteral("100%"), QStringLiteral("125%"), QStringLiteral("150%"),
                                        QStringLiteral("175%"), QStringLiteral("200%"), tr("Use system setting")},
                                       personalGroup);
    // The language names are not passed through tr(), so users can recognise their own language
    // whichever one the interface is showing.
    languageCard = new ComboBoxSettingCard(&config.language, FluentIcon::LANGUAGE, tr("Language"),
                                           tr("Set your preferred language for UI"),
                                           {QStringLiteral("简体中文"), QStringLiteral("繁體中文"),
                                            QStringLiteral("English"), QStringLiteral("日本語"),
                                            tr("Use system setting")},
                                           personalGroup);

    updateSoftwareGroup = new settings_page::SettingCardGroup(tr("Software update"), scrollWidget);
    updateOnStartUpCard = new SwitchSettingCard(FluentIcon::UPDATE, tr("Check for updates when the application starts"),
                                                tr("The new version will be more stable and have more features"),
                                                &config.checkUpdateAtStartUp, updateSoftwareGroup);

    waveformGroup = new settings_page::SettingCardGroup(tr("Waveform"), scrollWidget);
    antiAliasingCard = new SwitchSettingCard(FluentIcon::PALETTE, tr("Enable Anti-aliasing"),
                                             tr("Makes the waveform look smoother, but may consume more CPU"),
                                             &config.antiAliasing, waveformGroup);

    aboutGroup = new settings_page::SettingCardGroup(tr("About"), scrollWidget);
    helpCard = new HyperlinkCard(QUrl(QString::fromLatin1(HELP_URL)), tr("Open help page"), FluentIcon::HELP,
                                 tr("Help"), tr("Discover new features and data sheets about Zentrel"), aboutGroup);
    feedbackCard = new PrimaryPushSettingCard(tr("Provide feedback"), FluentIcon::FEEDBACK, tr("Provide feedback"),
                                              tr("Help us improve our products by providing feedback"), aboutGroup);
    const QString rights = QStringLiteral("© ") + tr("Copyright") + QLatin1Char(' ') + QString::number(YEAR)
        + QStringLiteral(", ") + QString::fromUtf8(AUTHOR) + QStringLiteral(". ") + tr("Version")
        + QLatin1Char(' ') + QString::fromLatin1(VERSION);
    aboutCard = new PrimaryPushSettingCard(tr("Check update"), IconSource(QStringLiteral(":/app/images/logo.png")),
                                           tr("About"), rights, aboutGroup);

    initWidget();
}

// Defined here, where QSslConfiguration is a complete type, as destroying the unique_ptr that
// holds it requires.
SettingInterface::~SettingInterface() = default;

// Keeps a copy that applies to checks started afterwards. Until this is called, requests use Qt's
// default TLS configuration.
void SettingInterface::setSslConfiguration(const QSslConfiguration &configuration)
{
    m_sslConfiguration = std::make_unique<QSslConfiguration>(configuration);
}

void SettingInterface::initWidget()
{
    resize(1000, 800);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The top margin of 100 px keeps the scrolled cards clear of the title label, which
    // initLayout() places at y = 50.
    setViewportMargins(0, 100, 0, 20);
    setWidget(scrollWidget);
    setWidgetResizable(true);
    setObjectName(QStringLiteral("settingInterface"));

    ::setFont(settingLabel, 23, QFont::DemiBold);
    scrollWidget->setObjectName(QStringLiteral("scrollWidget"));
    settingLabel->setObjectName(QStringLiteral("settingLabel"));
    // The object names are set before this call so that rules selecting by name can match when the
    // sheet is applied.
    StyleSheet::SETTING_INTERFACE.apply(this);
    // The plain QWidget selector also reaches the widgets inside scrollWidget, not just
    // scrollWidget itself.
    scrollWidget->setStyleSheet(QStringLiteral("QWidget{background:transparent}"));

    // The card is still shown on other systems, but greyed out, because Mica is a Windows 11
    // effect.
    micaCard->setEnabled(isWin11());

    initLayout();
    _connectSignalToSlot();
}

// Cards and groups appear in the order they are added here. The left margin of 36 matches the x of
// the title label, so title and groups line up.
void SettingInterface::initLayout()
{
    settingLabel->move(36, 50);

    personalGroup->addSettingCard(micaCard);
    personalGroup->addSettingCard(themeCard);
    personalGroup->addSettingCard(zoomCard);
    personalGroup->addSettingCard(languageCard);
    updateSoftwareGroup->addSettingCard(updateOnStartUpCard);
    waveformGroup->addSettingCard(antiAliasingCard);
    aboutGroup->addSettingCard(helpCard);
    aboutGroup->addSettingCard(feedbackCard);
    aboutGroup->addSettingCard(aboutCard);

    expandLayout->setSpacing(28);
    expandLayout->setContentsMargins(36, 10, 36, 0);
    expandLayout->addWidget(personalGroup);
    expandLayout->addWidget(updateSoftwareGroup);
    expandLayout->addWidget(waveformGroup);
    expandLayout->addWidget(aboutGroup);
}

void SettingInterface::_connectSignalToSlot()
{
    Config &config = cfg();
    connect(&config, &QConfig::appRestartSig, this, &SettingInterface::_showRestartTooltip);
    connect(&config, &QConfig::saveFailed, this, &SettingInterface::_onSaveFailed);
    connect(&config, &QConfig::themeChanged, this, [](Theme theme) { setTheme(theme); });
    connect(micaCard, &SwitchSettingCard::checkedChanged, &signalBus(), &SignalBus::micaEnableChanged);
    // The button does not call the check directly: it raises checkUpdateSig on the bus, and the
    // next connection answers it. Anything else that emits that signal starts the same check.
    connect(aboutCard, &PushSettingCard::clicked, &signalBus(), &SignalBus::checkUpdateSig);
    connect(&signalBus(), &SignalBus::checkUpdateSig, this, &SettingInterface::_onCheckUpdate);
    connect(feedbackCard, &PushSettingCard::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(FEEDBACK_URL))); });
}

void SettingInterface::_showRestartTooltip()
{
    // A change that could not be saved does not take effect at the next start: its error
    // bar says so instead.
    if (!cfg().lastSaveError().isEmpty())
        return;
    InfoBar::success(tr("Updated successfully"), tr("Configuration takes effect after restart"), this,
                     RESTART_NOTICE_MS);
}

// Each check gets its own manager, released when the check ends, so two checks can overlap without
// sharing a connection or a receipt.
void SettingInterface::_onCheckUpdate()
{
    auto *manager = new QNetworkAccessManager(this);
    networkManager = manager;

    QNetworkRequest request(m_clientVersionUrl);
    // Bypasses the network cache, so that an old stored document is not mistaken for the latest
    // version.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(m_transferTimeout);
    if (m_sslConfiguration)
        request.setSslConfiguration(*m_sslConfiguration);

    if (m_clientVersionUrl.scheme() != QLatin1String("https")) {
        // Never fetched over a plain connection: reported like a failed request.
        _reportCheckFailure(QStringLiteral("the version address is not https: ") + m_clientVersionUrl.toString());
        // No reply exists on this path, so the cleanup in _onVersionFetched() never runs and the
        // manager has to be released here.
        manager->deleteLater();
        return;
    }
    QNetworkReply *reply = manager->get(request);
    // The body is taken as it arrives, so that no more than the bound is ever held; a reply
    // that announces or sends more is aborted and ends as a failed check.
    auto receipt = std::make_shared<VersionReceipt>();
    // The flag must be set before abort(), which emits finished() before it returns: the handler
    // below would otherwise take the refusal for a time-out.
    const auto refuse = [reply, receipt] {
        receipt->tooLarge = true;
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        // A reply without a Content-Length header yields 0 here and passes; the count in the
        // readyRead handler then enforces the bound.
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxVersionDocumentSize)
            refuse();
    });
    connect(reply, &QIODevice::readyRead, reply, [reply, receipt, refuse] {
        if (receipt->tooLarge)
            return;
        // Asks for one byte beyond the bound, which tells a document of exactly the permitted size
        // from a larger one. With 10 bytes still permitted, up to 11 are read, and the eleventh
        // triggers the refusal.
        receipt->body += reply->read(MaxVersionDocumentSize + 1 - receipt->body.size());
        if (receipt->body.size() > MaxVersionDocumentSize)
            refuse();
    });
    // Collects whatever is still buffered at the end, under the same bound. With the page as
    // context object, the handler is not called once the page is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply, receipt] {
        if (!receipt->tooLarge)
            receipt->body += reply->read(MaxVersionDocumentSize + 1 - receipt->body.size());
        if (receipt->body.size() > MaxVersionDocumentSize)
            receipt->tooLarge = true;
        _onVersionFetched(reply, *receipt);
    });
}

// Failures are thrown so that they share one report, and the cleanup after the try block runs for
// success and failure alike.
void SettingInterface::_onVersionFetched(QNetworkReply *reply, const VersionReceipt &receipt)
{
    try {
        // Tested before the network error, because a refused reply was aborted and also carries
        // OperationCanceledError.
        if (receipt.tooLarge)
            throw CheckFailure(QStringLiteral("the version document is larger than %1 bytes")
                                   .arg(MaxVersionDocumentSize));
        if (reply->error() == QNetworkReply::OperationCanceledError)
            // Only the transfer time-out cancels a request that was not refused above.
            throw CheckFailure(QStringLiteral("the server sent nothing for %1 s").arg(m_transferTimeout / 1000.0));
        if (reply->error() != QNetworkReply::NoError)
            throw CheckFailure(reply->errorString());

        // The fields of doc are used only after valid has been checked; an invalid document
        // supplies its own error text.
        const VersionDocument doc = evaluateVersionDocument(receipt.body, QString::fromLatin1(VERSION));
        if (!doc.valid)
            throw CheckFailure(doc.error);

        logger.info(QStringLiteral("Latest version: ") + oneLogLine(doc.fetched) + QStringLiteral(", Current version: ")
                    + QString::fromLatin1(VERSION));

        // News about versions is shown over the whole window, whereas failures appear on this
        // page.
        QWidget *top = window();
        if (doc.upToDate) {
            InfoBar::info(tr("Already Up to Date!"), tr("You are using the latest version."), top, UP_TO_DATE_MS);
        } else {
            InfoBar::info(tr("New Version Available!"),
                          tr("Please visit the official website to download the latest version."), top,
                          NEW_VERSION_MS);
            MessageBox box(tr("Update Client"), tr("Do you want to download the latest version?"), top);
            // exec() blocks until the user answers, so the reply and its manager live until the
            // box is closed.
            if (box.exec() == QDialog::Accepted)
                QDesktopServices::openUrl(QUrl(QString::fromLatin1(DOWNLOAD_URL)));
        }
    } catch (const CheckFailure &failure) {
        _reportCheckFailure(failure.text());
    } catch (const std::exception &failure) {
        _reportCheckFailure(QString::fromUtf8(failure.what()));
    }

    // Deletion is deferred to the event loop, so reply can still be asked for its manager. The
    // manager is taken from the reply rather than from networkManager, which a later check may
    // have overwritten.
    reply->deleteLater();
    if (QNetworkAccessManager *manager = reply->manager())
        manager->deleteLater();
}

// Config announces failures for all its items, so the item is matched by address against those
// edited here. A card added to this page needs its item in this list, or its failed save goes
// unreported here.
void SettingInterface::_onSaveFailed(ConfigItem *item, const QString &reason)
{
    Config &config = cfg();
    const QList<const ConfigItem *> mine{&config.micaEnabled, &config.themeMode, &config.dpiScale,
                                         &config.language, &config.checkUpdateAtStartUp, &config.antiAliasing};
    if (!mine.contains(item))
        return;   // changed on another page, which reports it
    InfoBar::error(tr("Settings Not Saved"), tr("The settings could not be saved: %1").arg(reason), this,
                   SAVE_FAILED_MS);
}

// The single exit for failed checks. It touches neither reply nor manager, so each caller releases
// its own.
void SettingInterface::_reportCheckFailure(const QString &text)
{
    logger.error(QStringLiteral("Error checking for updates: ") + oneLogLine(text));
    InfoBar::error(tr("Update Check Failed"), text, this, CHECK_FAILED_MS);
}
