/*
 * Builds the main window in a fixed order and decides whether it may close. The window and its
 * splash screen come first, then the pages, the signal connection and the navigation, after which
 * the splash screen goes. The configuration gives the initial settings, while the shared signal
 * bus carries later changes and the update check. On closing, capture and calibration are told to
 * stop before the user is asked about recorded data.
 */
#include "main_window.h"

#include "calibration_interface.h"
#include "config.h"
#include "data_recorder.h"
#include "firmware_interface.h"
#include "icon.h"
#include "logger.h"
#include "setting_interface.h"
#include "settings.h"
#include "signal_bus.h"
#include "wave_interface.h"

#include "message_box.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QIcon>
#include <QScreen>
#include <QUrl>

MainWindow::MainWindow() : MSFluentWindow(nullptr)
{
    initWindow();

    waveInterface = new WaveInterface(this);
    calibrationInterface = new CalibrationInterface(this);
    firmwareInterface = new FirmwareInterface(this);
    settingInterface = new SettingInterface(this);

    connectSignalToSlot();
    initNavigation();
}

MainWindow::~MainWindow() = default;

void MainWindow::initWindow()
{
    resize(960, 780);
    setMinimumWidth(760);
    setWindowIcon(QIcon(QStringLiteral(":/app/images/logo.png")));
    setWindowTitle(QStringLiteral("Zentrel Client"));

    setCustomBackgroundColor(QColor(240, 244, 249), QColor(32, 32, 32));
    // Applies the stored value once; later changes arrive through the connection made in
    // connectSignalToSlot().
    setMicaEffectEnabled(cfg().micaEnabled.value().toBool());

    splashScreen = new SplashScreen(windowIcon(), this);
    splashScreen->setIconSize(QSize(106, 106));
    splashScreen->raise();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        const int w = desktop.width();
        const int h = desktop.height();
        // On an available area of 1920 by 1040 pixels, the 960 by 780 window goes to (480, 130).
        move(w / 2 - width() / 2, h / 2 - height() / 2);
    }
    show();
    // The event loop is not free again until the constructor returns, so pending events are
    // handled here to get the splash screen painted before the pages are built.
    QApplication::processEvents();
}

void MainWindow::connectSignalToSlot()
{
    connect(&signalBus(), &SignalBus::micaEnableChanged, this, &MSFluentWindow::setMicaEffectEnabled);
}

void MainWindow::initNavigation()
{
    addSubInterface(waveInterface, Icon::WAVEFORM, tr("Waveform"), Icon::WAVEFORM, NavigationItemPosition::TOP);
    addSubInterface(calibrationInterface, Icon::CALIBRATION, tr("Calibration"), Icon::CALIBRATION,
                    NavigationItemPosition::TOP);
    addSubInterface(firmwareInterface, Icon::FIRMWARE, tr("Firmware"), Icon::FIRMWARE_FILLED,
                    NavigationItemPosition::TOP);
    navigationInterface->addItem(QStringLiteral("help"), FluentIcon::HELP, tr("Help"), [this] { onHelp(); }, false,
                                 NavigationItemPosition::BOTTOM);
    addSubInterface(settingInterface, Icon::SETTINGS, tr("Settings"), Icon::SETTINGS_FILLED,
                    NavigationItemPosition::BOTTOM);

    // Signals are not kept for later listeners, so the check is requested only after the pages,
    // and whatever they connect, exist.
    _checkUpdateAtStartUp();
    splashScreen->finish();
}

void MainWindow::_checkUpdateAtStartUp()
{
    if (cfg().checkUpdateAtStartUp.value().toBool()) {
        logger.info(QStringLiteral("[UpdateCheck] emitting startup update-check signal"));
        Q_EMIT signalBus().checkUpdateSig();
    }
}

void MainWindow::onHelp()
{
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(DOC_URL)));
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    MSFluentWindow::resizeEvent(event);
    // The pointer is null until initWindow() has made the splash screen, and a resize may come
    // before that.
    if (splashScreen)
        splashScreen->resize(size());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Both pages are stopped before the question is asked, so Cancel keeps the window open but
    // does not resume a capture or a calibration.
    if (waveInterface->is_connected)
        waveInterface->stop_capture();
    calibrationInterface->shutdown();

    if (!DataRecorder::is_data_present()) {
        event->accept();
        return;
    }
    MessageBox box(tr("Clear Data and Exit"), tr("recorded raw data will be cleared before exit, confirm?"), this);
    if (box.exec() == QDialog::Accepted) {
        DataRecorder::clean_stale_records(QString::fromLatin1(BASE_DIR), 0);
        event->accept();
    } else {
        event->ignore();
    }
}
