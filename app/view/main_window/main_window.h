#pragma once

#include "fluent_window.h"

#include <QPointer>

class CalibrationInterface;
class FirmwareInterface;
class SettingInterface;
class SplashScreen;
class WaveInterface;

// The application's one top-level window: the navigation window holding the waveform,
// calibration, firmware and settings pages (in that order; the waveform page is shown first),
// with Help and Settings at the bottom of the navigation.
//
// Construction shows the window under a splash screen, builds the pages, follows the settings
// page's mica switch, builds the navigation, starts the client version check when
// "CheckUpdateAtStartUp" is set, and closes the splash screen.
//
// Closing stops a running capture, shuts the calibration page down and, when recording files
// are in "AppData", asks whether to clear them: OK deletes them and closes, Cancel keeps the
// window open.
class MainWindow : public MSFluentWindow
{
    Q_OBJECT

public:
    MainWindow();
    ~MainWindow() override;

    WaveInterface *waveInterface = nullptr;
    CalibrationInterface *calibrationInterface = nullptr;
    FirmwareInterface *firmwareInterface = nullptr;
    SettingInterface *settingInterface = nullptr;
    // Hidden by finish(), not destroyed.
    SplashScreen *splashScreen = nullptr;

    // Opens DOC_URL in the system browser.
    void onHelp();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void initWindow();
    void connectSignalToSlot();
    void initNavigation();
    void _checkUpdateAtStartUp();
};
