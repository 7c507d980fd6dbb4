#pragma once

#include "hint_stable_layout.h"

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

class AnalysisDrawerView;
class CaptionLabel;
class ComboBox;
class DataRecorder;
class Drawer;
class LODDataLoader;
class PrimaryPushButton;
class PushButton;
class QHBoxLayout;
class QTimer;
class RangeSlider;
class SerialPortComboBox;
class Slider;
class StatsCard;
class StatsMap;
class ToggleToolButton;
class WavePlotWidget;

// The waveform page: connect a meter and watch its live waveform and statistics, browse,
// zoom and analyse a recording, export, load and clear recordings.
//
// View modes: "LIVE_FOLLOW" (the newest 10 s, redrawn on every 20 ms tick while a capture
// runs), "LIVE_FROZEN" (a fixed window moved by the live slider and the wheel) and
// "EXPAND" (any range, set by a zoom box, the range slider or the wheel). Slider positions
// are scaled against the recording length taken when the mode was entered.
//
// The page reads the recording through its own LODDataLoader; the capture thread never
// calls it. Everything runs on the GUI thread.
class WaveInterface : public QWidget
{
    Q_OBJECT
public:
    explicit WaveInterface(QWidget *parent = nullptr);
    ~WaveInterface() override;

    // Owner name at the serial-port lock (also the object name).
    static constexpr const char *OWNER_NAME = "WaveInterface";

    // State. The main window reads is_connected at close.
    std::unique_ptr<LODDataLoader> data_provider; // the recording on display, live or loaded
    std::unique_ptr<DataRecorder> data_recorder;  // the running capture, only while connected
    bool is_connected = false;
    QString mode = QStringLiteral("LIVE_FOLLOW");
    double default_view_window_width = 10.0;
    double total_duration = 0.1;
    double frozen_total_duration = 0.1;
    QTimer *timer = nullptr;

    // Widgets.
    // Sets the time label's text without laying the page out again while its size hints stay.
    HintStableLayout<QVBoxLayout> *main_layout = nullptr;
    QHBoxLayout *control_bar = nullptr;
    SerialPortComboBox *port_combo = nullptr;
    PrimaryPushButton *btn_connect = nullptr;
    PushButton *btn_load = nullptr;
    PushButton *btn_export = nullptr;
    PushButton *btn_clear = nullptr;
    ComboBox *stats_mode_combo = nullptr;
    StatsCard *stats_card = nullptr;
    WavePlotWidget *plot_view = nullptr;
    QHBoxLayout *bottom_bar = nullptr;
    AnalysisDrawerView *analysis_drawer_view = nullptr;
    Drawer *analysis_drawer = nullptr;
    ToggleToolButton *btn_mode_switch = nullptr;
    Slider *live_slider = nullptr;
    RangeSlider *expand_slider = nullptr;
    CaptionLabel *lbl_time_range = nullptr;

    // The statistics window of the selector: seconds, or nullopt for the whole recording.
    std::optional<double> _get_selected_stats_window() const;
    void _refresh_stats_panel();
    void _set_mode(const QString &new_mode, std::optional<double> t_start = std::nullopt,
                   std::optional<double> t_end = std::nullopt);
    void _refresh_plot_and_stats(double t_start, double t_end);

    void start_capture(const QString &port);
    void stop_capture();
    void show_error(const QString &msg);

    // A slider position for a time, clamped to [minimum, maximum] before it becomes an
    // integer (huge, negative and non-finite values give an end of the track).
    static int slider_position(double time, double length, int minimum, int maximum);

public Q_SLOTS:
    void on_mode_toggled(bool checked);
    void on_connect_clicked();
    void on_clear_data_clicked();
    void on_export_clicked();
    void on_load_clicked();
    void update_plot_loop();
    void on_live_slider_pressed();
    void on_live_slider_moved(int value);
    void on_live_slider_released();
    void on_expand_slider_changed();
    void on_zoomed_by_mouse(double t_min, double t_max);
    void on_wheel_moved(bool dir);
    void on_analysis_requested(const StatsMap &stats);
    void on_stats_mode_changed(int index);
    void on_analysis_closed();

private:
    // The capture thread has ended while the page is connected (the port could not be
    // opened or vanished, the disk keeps failing): disconnects as Disconnect does and
    // names the recorder's error in the error bar.
    void on_recorder_finished();
    // The reason the chosen folder cannot take an export, or empty.
    static QString export_folder_problem(const QString &folder);
    // What the last tick drew and showed, so that a tick that finds the same files, window
    // and width skips the card and the plot (nothing there could change).
    struct TickPlot
    {
        std::uint64_t files = 0;
        double t_start = 0.0, t_end = 0.0;
        int width = 0;
    };
    struct TickStats
    {
        std::uint64_t files = 0;
        std::optional<double> window;
    };
    std::optional<TickPlot> m_tick_plot;   // cleared by every other draw
    std::optional<TickStats> m_tick_stats; // cleared by every other card refresh
    int plot_pixel_width() const;

    void _apply_antialiasing_setting();
    void init_ui();
    void init_signal();
};
