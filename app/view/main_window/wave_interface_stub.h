#pragma once

// Stand-in for the waveform page (app/view/wave) while that library is not in the build: what
// the main window uses of it, with the same names. The build picks it only when the target
// zentrel_wave does not exist; include it as "wave_interface.h".

#include <QWidget>

#include <memory>

class DataRecorder;
class QTimer;

class WaveInterface : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char *OWNER_NAME = "WaveInterface";

    explicit WaveInterface(QWidget *parent = nullptr);
    ~WaveInterface() override;

    // Stops the refresh timer, stops the capture thread (waiting for it without a time limit)
    // and drops it, releases the serial-port lock of "WaveInterface" and marks the page
    // disconnected.
    void stop_capture();

    // True from a successful capture start until stop_capture().
    bool is_connected = false;
    // The running capture, present only while connected.
    std::unique_ptr<DataRecorder> data_recorder;
    // The 20 ms refresh tick; created, not started.
    QTimer *timer;
};
