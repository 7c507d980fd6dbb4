/*
 * Drives the waveform page: it starts and stops captures, holds the recording on display and turns
 * slider, wheel, zoom and button input into a time range to draw. While a capture runs, a timer
 * tick refreshes data_provider, total_duration and the statistics card, and in LIVE_FOLLOW the
 * plot too. Leaving LIVE_FOLLOW goes through _set_mode, which freezes the time scale, and drawing
 * goes through _refresh_plot_and_stats, which fetches the render data. The serial port is opened
 * before the recorder is built and given back after the recorder is stopped. Stopping a capture
 * leaves data_provider in place, so the recording can still be browsed and exported.
 */
#include "wave_interface.h"

#include "analysis_drawer_view.h"
#include "stats_card.h"

#include "config.h"
#include "data_provider.h"
#include "data_recorder.h"
#include "icon.h"
#include "interaction_view_box.h"
#include "logger.h"
#include "plot_format.h"
#include "recording_check.h"
#include "serial_port_combo_box.h"
#include "serial_worker.h"
#include "style_sheet.h"
#include "wave_plot.h"

#include "button.h"
#include "combo_box.h"
#include "drawer.h"
#include "info_bar.h"
#include "label.h"
#include "message_box.h"
#include "slider.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// The port is opened and closed under this one name; both calls must pass the same text.
QString ownerName() { return QString::fromLatin1(WaveInterface::OWNER_NAME); }

QString fixed(double value, int decimals) { return StatsCard::fixed(value, decimals); }

} // namespace

WaveInterface::WaveInterface(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QString::fromLatin1(OWNER_NAME));
    frozen_total_duration = total_duration;
    // A class-wide setting of the plot widget, so it is made before init_ui() builds the plot.
    _apply_antialiasing_setting();
    init_ui();
    // Connected after init_ui(): the widgets must exist, and the initial setChecked(), setValue()
    // and addItem() calls there must not reach the handlers.
    init_signal();

    timer = new QTimer(this);
    // The timer is set up but not started here; start_capture() starts it and stop_capture() stops
    // it. A loaded recording is drawn without ticks.
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, &WaveInterface::update_plot_loop);
}

WaveInterface::~WaveInterface()
{
    // A capture still running when the page goes (the main window stops it first).
    if (timer)
        timer->stop();
    // The port is held for as long as a recorder exists, so it is given back inside this branch.
    // The thread is stopped before its object is destroyed, and the port is closed last, when the
    // recorder no longer uses it.
    if (data_recorder) {
        data_recorder->stop();
        data_recorder.reset();
        serialWorker().close_serial(ownerName());
    }
}

void WaveInterface::_apply_antialiasing_setting()
{
    WavePlotWidget::set_antialiasing(cfg().antiAliasing.value().toBool());
}

void WaveInterface::init_ui()
{
    main_layout = new HintStableLayout<QVBoxLayout>(this);
    control_bar = new QHBoxLayout;

    port_combo = new SerialPortComboBox;
    btn_connect = new PrimaryPushButton(Icon::LINK, tr("Connect"));
    btn_load = new PushButton(FluentIcon::FOLDER, tr("Load Data"));
    btn_export = new PushButton(FluentIcon::SHARE, tr("Export Data"));
    btn_clear = new PushButton(FluentIcon::DELETE, tr("Clear Data"));
    stats_mode_combo = new ComboBox;
    stats_mode_combo->setMinimumWidth(160);
    // The item data is the window length in seconds, read back by _get_selected_stats_window().
    // The invalid QVariant of the first item stands for the whole recording, so the texts can be
    // translated freely.
    stats_mode_combo->addItem(tr("Global Stats"), QVariant());
    stats_mode_combo->addItem(tr("10 Minute Stats"), QVariant(600));
    stats_mode_combo->addItem(tr("1 Minute Stats"), QVariant(60));
    stats_mode_combo->addItem(tr("1 Second Stats"), QVariant(1));

    // The control bar fits a window at its minimum width in every language: the port
    // selector keeps one width whatever it shows (a long port text is shortened, and the
    // Connect button beside it stays where it is), and the file buttons, when the bar is
    // too narrow for their texts, show their icons with their texts cut at the end ("…"),
    // or their icons only when not even two characters fit; the full texts are then
    // their tool tips.
    port_combo->setFixedWidth(180);
    for (PushButton *button : {btn_load, btn_export, btn_clear})
        button->setCompactable(true);

    control_bar->addWidget(port_combo);
    control_bar->addWidget(btn_connect);
    control_bar->addStretch(1);
    control_bar->addWidget(stats_mode_combo);
    control_bar->addWidget(btn_load);
    control_bar->addWidget(btn_export);
    control_bar->addWidget(btn_clear);

    stats_card = new StatsCard;
    plot_view = new WavePlotWidget(this);
    bottom_bar = new QHBoxLayout;
    analysis_drawer_view = new AnalysisDrawerView(this);
    analysis_drawer = new Drawer(analysis_drawer_view, this, DrawerPosition::TOP);
    // Clicks on the plot leave the drawer open; it is closed by its close button through
    // on_analysis_closed().
    analysis_drawer->setHideOnClickOutside(false);

    btn_mode_switch = new ToggleToolButton;
    btn_mode_switch->setChecked(true);
    btn_mode_switch->setIcon(Icon::EXPAND);

    live_slider = new Slider(Qt::Horizontal, this);
    // 1000 steps over the whole recording: for a recording of 600 s one step is 0.6 s. The right
    // end doubles as the "following" position.
    live_slider->setRange(0, 1000);
    live_slider->setValue(live_slider->maximum());

    expand_slider = new RangeSlider(Qt::Horizontal, this);
    expand_slider->setRange(0, 1000);
    expand_slider->setRangeStart(expand_slider->minimum());
    expand_slider->setRangeEnd(expand_slider->maximum());
    expand_slider->hide();

    lbl_time_range = new CaptionLabel(QStringLiteral("0.0s - 10.0s"));

    bottom_bar->addWidget(btn_mode_switch);
    // Both sliders share the stretch of the row, but one of the two is hidden at a time (see
    // _set_mode), so the visible one takes the whole space.
    bottom_bar->addWidget(live_slider, 1);
    bottom_bar->addWidget(expand_slider, 1);
    bottom_bar->addWidget(lbl_time_range);

    main_layout->addLayout(control_bar);
    main_layout->addWidget(stats_card);
    main_layout->addWidget(plot_view, 1);
    main_layout->addLayout(bottom_bar);

    StyleSheet::WAVE_INTERFACE.apply(this);
}

void WaveInterface::init_signal()
{
    connect(btn_connect, &QPushButton::clicked, this, [this] { on_connect_clicked(); });
    connect(btn_load, &QPushButton::clicked, this, [this] { on_load_clicked(); });
    connect(btn_export, &QPushButton::clicked, this, [this] { on_export_clicked(); });
    connect(btn_clear, &QPushButton::clicked, this, [this] { on_clear_data_clicked(); });
    connect(stats_mode_combo, &ComboBox::currentIndexChanged, this, &WaveInterface::on_stats_mode_changed);
    connect(btn_mode_switch, &QToolButton::toggled, this, &WaveInterface::on_mode_toggled);
    connect(live_slider, &QSlider::sliderPressed, this, &WaveInterface::on_live_slider_pressed);
    connect(live_slider, &QSlider::sliderMoved, this, &WaveInterface::on_live_slider_moved);
    connect(live_slider, &QSlider::sliderReleased, this, &WaveInterface::on_live_slider_released);
    // The arrow and page keys and the wheel move the handle without a press: each such step
    // acts as a press, a drag to the new position and a release there, so that the view
    // goes where the handle goes (and back to following at the end of the track).
    connect(live_slider, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderNoAction || live_slider->isSliderDown())
            return; // a drag: its own signals move the view
        // At this point Qt has moved the slider position but not yet the value, so comparing the
        // two tells whether the step really moves the handle.
        const int position = live_slider->sliderPosition();
        if (position == live_slider->value())
            return; // the handle stays where it is
        on_live_slider_pressed();
        on_live_slider_moved(position);
        // on_live_slider_moved() does nothing at the maximum, so the return to following is made
        // here, as a mouse release does it in on_live_slider_released().
        if (position >= live_slider->maximum())
            _set_mode(QStringLiteral("LIVE_FOLLOW"));
    });
    // The position in the signal belongs to one handle; the handler reads both ends from the
    // slider, so the argument is dropped.
    connect(expand_slider, &RangeSlider::sliderMoved, this, [this](int) { on_expand_slider_changed(); });
    connect(plot_view->vb(), &InteractionViewBox::sigZoomRequest, this, &WaveInterface::on_zoomed_by_mouse);
    connect(plot_view->vb(), &InteractionViewBox::sigWheelRequest, this, &WaveInterface::on_wheel_moved);
    connect(plot_view, &WavePlotWidget::sigAnalysisDataReady, this,
            [this](const StatsMap &stats, const QPointF &) { on_analysis_requested(stats); });
    connect(analysis_drawer_view->closeButton, &QToolButton::clicked, this, [this] { on_analysis_closed(); });
}

// ---------------------------------------------------------------------------------------
// View modes and navigation

int WaveInterface::slider_position(double time, double length, int minimum, int maximum)
{
    // Linear scaling: 30 s of a 120 s recording on a track of 0 to 1000 gives 0.25 * 1000 = 250. A
    // length of zero gives infinity, which the clamp below turns into an end of the track, or NaN
    // for a time of zero.
    const double position = (time / length) * double(maximum - minimum) + double(minimum);
    // NaN passes through std::clamp unchanged, and converting it to int is undefined, so it is
    // caught first.
    if (std::isnan(position))
        return minimum;
    return int(std::clamp(position, double(minimum), double(maximum)));
}

std::optional<double> WaveInterface::_get_selected_stats_window() const
{
    const QVariant data = stats_mode_combo->currentData();
    if (!data.isValid())
        return std::nullopt;
    return data.toDouble();
}

void WaveInterface::_refresh_stats_panel()
{
    if (!data_provider)
        return;
    // Missing keys read as 0, and a missing duration falls back to the length found by the last
    // tick.
    const StatsMap stats = data_provider->get_stats_for_window(_get_selected_stats_window());
    stats_card->update_realtime(stats.value(QStringLiteral("v_avg"), 0.0), stats.value(QStringLiteral("c_avg"), 0.0),
                                stats.value(QStringLiteral("v_max"), 0.0), stats.value(QStringLiteral("c_max"), 0.0),
                                stats.value(QStringLiteral("p_avg"), 0.0),
                                stats.value(QStringLiteral("duration"), total_duration));
}

// Enters a view mode: sets the button, shows the matching slider and fixes the time scale.
// LIVE_FOLLOW redraws at once, LIVE_FROZEN leaves the drawing to its caller, and EXPAND draws when
// both ends of a range are given. The mode is stored before anything else because the calls below
// read it.
void WaveInterface::_set_mode(const QString &new_mode, std::optional<double> t_start, std::optional<double> t_end)
{
    logger.info(QStringLiteral("Switching mode from '") + mode + QStringLiteral("' to '") + new_mode
                + QStringLiteral("'..."));
    mode = new_mode;

    if (new_mode == QLatin1String("LIVE_FOLLOW")) {
        // Coming from EXPAND, this changes the button and emits toggled, so on_mode_toggled()
        // enters LIVE_FOLLOW once more inside this call. The inner call finds the button already
        // checked and does not recurse further.
        btn_mode_switch->setChecked(true);
        btn_mode_switch->setIcon(Icon::EXPAND);
        live_slider->show();
        expand_slider->hide();
        live_slider->setValue(live_slider->maximum());
        // Draws without waiting for a tick; with a loaded recording the timer does not run, so no
        // tick would come.
        update_plot_loop();
    } else if (new_mode == QLatin1String("LIVE_FROZEN")) {
        // total_duration keeps growing with the ticks of a running capture. The copy holds the
        // slider scale still, so a handle position keeps meaning the same time while the user
        // browses.
        frozen_total_duration = total_duration;
        btn_mode_switch->setChecked(true);
        btn_mode_switch->setIcon(Icon::EXPAND);
        live_slider->show();
        expand_slider->hide();
    } else if (new_mode == QLatin1String("EXPAND")) {
        frozen_total_duration = total_duration;
        // When a mouse zoom leads here, this emits toggled and on_mode_toggled() enters EXPAND
        // with the range currently shown. That inner call finishes first, then the lines below
        // draw the zoomed range over it, so the sliders and the plot must be set after this line.
        btn_mode_switch->setChecked(false);
        btn_mode_switch->setIcon(Icon::LIVE);
        live_slider->hide();
        expand_slider->show();
        if (t_start && t_end && frozen_total_duration != 0.0) {
            const int lo = expand_slider->minimum();
            const int hi = expand_slider->maximum();
            // Listeners must not see the new start paired with the old end. The previous blocking
            // state is put back afterwards instead of a plain false.
            const bool wasBlocked = expand_slider->blockSignals(true);
            expand_slider->setRangeStart(slider_position(*t_start, frozen_total_duration, lo, hi));
            expand_slider->setRangeEnd(slider_position(*t_end, frozen_total_duration, lo, hi));
            expand_slider->blockSignals(wasBlocked);
            _refresh_plot_and_stats(*t_start, *t_end);
            logger.info(QStringLiteral("EXPAND mode initialized to range: ") + fixed(*t_start, 2)
                        + QStringLiteral("s - ") + fixed(*t_end, 2) + QStringLiteral("s"));
        }
    }
}

void WaveInterface::on_mode_toggled(bool checked)
{
    if (checked) {
        _set_mode(QStringLiteral("LIVE_FOLLOW"));
    } else {
        // The range on screen is carried over, so switching to EXPAND does not make the plot jump.
        const QPair<double, double> range = plot_view->x_view_range();
        _set_mode(QStringLiteral("EXPAND"), range.first, range.second);
    }
}

// Timer slot, also called directly by _set_mode() and after a load. The card is brought up to date
// in every mode, the plot in LIVE_FOLLOW alone; in the other modes the range stays where the user
// put it.
void WaveInterface::update_plot_loop()
{
    if (!data_provider)
        return;
    // Refreshed before anything is read, so that the length, the signature and the statistics
    // below belong to the same state of the recording.
    data_provider->refresh();
    total_duration = data_provider->get_max_timestamp();
    // Most ticks come between two writes of the capture: with the files, the window and
    // the width as the last tick found them, the card and the plot would not change.
    const std::uint64_t files = data_provider->files_signature();
    const std::optional<double> window = _get_selected_stats_window();
    // Two empty windows compare equal, so "Global Stats" is skipped like a window in seconds when
    // nothing has changed.
    if (!m_tick_stats || m_tick_stats->files != files || m_tick_stats->window != window) {
        _refresh_stats_panel();
        m_tick_stats = TickStats{files, window};
    }
    if (mode == QLatin1String("LIVE_FOLLOW")) {
        frozen_total_duration = total_duration;
        live_slider->setValue(live_slider->maximum());
        // At 60 s with the default width of 10 s this shows 50 s to 60 s; at 4 s the start is held
        // at 0 instead of -6.
        const double t_start = std::max(0.0, total_duration - default_view_window_width);
        const int width = plot_pixel_width();
        if (m_tick_plot && m_tick_plot->files == files && m_tick_plot->t_start == t_start
            && m_tick_plot->t_end == total_duration && m_tick_plot->width == width)
            return;
        _refresh_plot_and_stats(t_start, total_duration);
        // Stored after the draw because _refresh_plot_and_stats() clears it; set earlier it would
        // be lost and each tick would draw again.
        m_tick_plot = TickPlot{files, t_start, total_duration, width};
    }
}

int WaveInterface::plot_pixel_width() const
{
    const int w = plot_view->plot_widget()->width();
    // A widget without a usable width yet still gets a positive number of columns to ask the
    // loader for.
    return w <= 0 ? 1000 : w;
}

// Fetches the data of one time range for the plot's pixel width, then sets the axis, the curves
// and the time label. The statistics card is not touched here; that is the work of
// _refresh_stats_panel(). The mode must already be the one being drawn, because it decides the
// axis.
void WaveInterface::_refresh_plot_and_stats(double t_start, double t_end)
{
    m_tick_plot.reset(); // whatever is drawn now, the next tick draws its own window
    if (!data_provider)
        return;
    const int w = plot_pixel_width();
    RenderData data = data_provider->get_render_data(t_start, t_end, w);
    // The time range first: the vertical scaling of the update takes its slice from the
    // range shown, which must be the one these data are drawn in.
    if (mode != QLatin1String("EXPAND") && t_end < 10.0)
        plot_view->set_x_range(0.0, 10.0);
    else
        plot_view->set_x_range(t_start, t_end);
    plot_view->update_data(std::move(data.t), std::move(data.v_min), std::move(data.v_max), std::move(data.v_avg),
                           std::move(data.c_min), std::move(data.c_max), std::move(data.c_avg), data.is_aggregated);
    // One decimal, more where the ends would read alike; damaged times keep the usual width.
    main_layout->setText(lbl_time_range, plot_format::time_range_label(t_start, t_end));
}

void WaveInterface::on_live_slider_pressed()
{
    _set_mode(QStringLiteral("LIVE_FROZEN"));
}

// Maps the handle to the end of the window, not its start. With a frozen length of 60 s, 500 of
// 1000 gives an end of 30 s and a view of 20 s to 30 s.
void WaveInterface::on_live_slider_moved(int value)
{
    const int maximum = live_slider->maximum();
    // The last position means following, which the release handler switches on; drawing a frozen
    // window here would be thrown away.
    if (value >= maximum)
        return;
    double t_end = frozen_total_duration * (double(value) / double(maximum));
    double t_start = std::max(0.0, t_end - default_view_window_width);
    // Near the start the window stays a full 0 to 10 s: position 100 of 1000 in 60 s gives an end
    // of 6 s, which is widened to 10 s.
    if (t_end < 10.0) {
        t_start = 0.0;
        t_end = 10.0;
    }
    _refresh_plot_and_stats(t_start, t_end);
}

void WaveInterface::on_live_slider_released()
{
    // Released anywhere before the end, the view stays in LIVE_FROZEN at the last position dragged
    // to.
    if (live_slider->value() >= live_slider->maximum())
        _set_mode(QStringLiteral("LIVE_FOLLOW"));
}

void WaveInterface::on_expand_slider_changed()
{
    const double start = expand_slider->rangeStart();
    const double end = expand_slider->rangeEnd();
    const double lo = expand_slider->minimum();
    const double hi = expand_slider->maximum();
    // Inverse of slider_position(), against the same frozen length: with 200 s and handles at 250
    // and 750 of 1000 the range is 50 s to 150 s.
    const double t_start = frozen_total_duration * ((start - lo) / (hi - lo));
    const double t_end = frozen_total_duration * ((end - lo) / (hi - lo));
    _refresh_plot_and_stats(t_start, t_end);
}

void WaveInterface::on_zoomed_by_mouse(double t_min, double t_max)
{
    _set_mode(QStringLiteral("EXPAND"), t_min, t_max);
}

// Moves the shown range by a quarter of its width, back in time for true and forward for false,
// keeping the width. A view of 20 s to 30 s goes to 17.5 s to 27.5 s or to 22.5 s to 32.5 s.
void WaveInterface::on_wheel_moved(bool dir)
{
    // Without this the next tick would pull the view back to the newest data.
    if (mode == QLatin1String("LIVE_FOLLOW"))
        _set_mode(QStringLiteral("LIVE_FROZEN"));
    // The slider positions below divide by this length.
    if (frozen_total_duration == 0.0)
        return;

    const QPair<double, double> range = plot_view->x_view_range();
    const double width = range.second - range.first;
    const double shift = dir ? -0.25 * width : 0.25 * width;
    double s = range.first + shift;
    double e = range.second + shift;
    // Pinned to the end by moving both ends: 52 s to 62 s in a 60 s recording becomes 50 s to 60
    // s.
    if (e >= frozen_total_duration) {
        e = frozen_total_duration;
        s = frozen_total_duration - width;
    }
    // Checked after the end of the recording on purpose: a view wider than the recording gets a
    // negative start above. With 6 s recorded and a 10 s view, -4 s to 6 s becomes 0 s to 10 s.
    if (s < 0.0) {
        s = 0.0;
        e = width;
    }

    if (mode != QLatin1String("EXPAND")) {
        // The live slider marks the end of the window, as in on_live_slider_moved().
        live_slider->setValue(slider_position(e, frozen_total_duration, 0, live_slider->maximum()));
    } else {
        const int lo = expand_slider->minimum();
        const int hi = expand_slider->maximum();
        expand_slider->setRangeStart(slider_position(s, frozen_total_duration, lo, hi));
        expand_slider->setRangeEnd(slider_position(e, frozen_total_duration, lo, hi));
    }
    _refresh_plot_and_stats(s, e);
}

void WaveInterface::on_analysis_requested(const StatsMap &stats)
{
    // Holds the analysed stretch on screen while the drawer is open; in EXPAND and LIVE_FROZEN the
    // range already stands still.
    if (mode == QLatin1String("LIVE_FOLLOW"))
        _set_mode(QStringLiteral("LIVE_FROZEN"));
    analysis_drawer_view->update_stats(stats);
    analysis_drawer->expand();
}

void WaveInterface::on_stats_mode_changed(int index)
{
    // A combo box reports -1 when no item is selected.
    if (index < 0)
        return;
    // Recomputed at once, since without a capture there is no tick to do it.
    _refresh_stats_panel();
}

void WaveInterface::on_analysis_closed()
{
    analysis_drawer->collapse();
    // Sent on behalf of the view box, with an empty range and the kind "none". The view mode is
    // left alone: a plot frozen for the analysis stays frozen until the user returns to following.
    Q_EMIT plot_view->vb()->sigSelectionChanged(0.0, 0.0, QStringLiteral("none"));
}

// ---------------------------------------------------------------------------------------
// Capture control

void WaveInterface::on_connect_clicked()
{
    if (is_connected) {
        stop_capture();
        return;
    }
    const QString text = port_combo->currentText();
    // An item such as "COM3: USB Serial" gives "COM3"; a text without a colon is taken whole.
    const int colon = text.indexOf(QLatin1Char(':'));
    const QString port_name = colon >= 0 ? text.left(colon) : text;
    if (port_name.isEmpty())
        return;

    // Opened before the question about old data, so nobody is asked to delete recordings for a
    // port that is occupied. From here on each way out without a capture must give the port back.
    const SerialWorker::OpenResult answer = serialWorker().open_serial(ownerName(), port_name);
    if (answer == SerialWorker::PortState::OCCUPIED) {
        show_error(tr("Serial port is occupied."));
        return;
    }
    if (answer == SerialWorker::PortState::NAME_EMPTY) {
        show_error(tr("Please select a serial port."));
        return;
    }

    if (DataRecorder::is_data_present()) {
        MessageBox box(tr("Clear Data"), tr("Existing recorded data found. Clear them before starting a new capture?"),
                       this);
        if (box.exec() != QDialog::Accepted) {
            // The user kept the old data: the port opened above is released and the recording on
            // display stays.
            serialWorker().close_serial(ownerName());
            return;
        }
        DataRecorder::clean_stale_records(QString::fromLatin1(BASE_DIR), 0);
    }
    start_capture(answer.deviceName());
}

void WaveInterface::start_capture(const QString &port)
{
    // Built in a local pointer, so a constructor that throws leaves data_recorder empty and
    // is_connected false.
    std::unique_ptr<DataRecorder> recorder;
    try {
        recorder = std::make_unique<DataRecorder>(port);
    } catch (const std::exception &error) {
        // The recordings folder or a recording file cannot be created: nothing has
        // started, so the port goes back and the page stays disconnected.
        const QString text = QString::fromStdString(error.what());
        logger.error(QStringLiteral("Start capture failed: ") + text);
        serialWorker().close_serial(ownerName());
        // Shown like the load error: a fixed prefix and the failure's own text.
        show_error(QStringLiteral("Start capture failed: ") + text);
        return;
    }
    data_recorder = std::move(recorder);
    // Queued from the capture thread; a recorder stopped and dropped by the page meanwhile
    // is no longer this one.
    const QPointer<DataRecorder> started(data_recorder.get());
    // Connected before start(), or a thread that ends at once could finish unheard. The signal is
    // delivered through the event loop of the page, that is after this function has returned and
    // is_connected is set, so on_recorder_finished() does not discard it.
    connect(data_recorder.get(), &QThread::finished, this, [this, started] {
        if (started && started == data_recorder.get())
            on_recorder_finished();
    });
    data_recorder->start();
    // Gives the capture thread 100 ms before its file is opened for reading below; the window does
    // not react during this time.
    QThread::msleep(100);

    data_provider = std::make_unique<LODDataLoader>(data_recorder->path_l0());
    is_connected = true;
    btn_connect->setText(tr("Disconnect"));
    btn_connect->setIcon(Icon::LINK_CLOSE);
    port_combo->setEnabled(false);
    // on_clear_data_clicked() does not ask whether a capture is running; the disabled button is
    // what keeps it from deleting files in use.
    btn_clear->setEnabled(false);
    // Needs the new data_provider, because it draws immediately; the ticks start after it.
    _set_mode(QStringLiteral("LIVE_FOLLOW"));
    timer->start();
}

// Shared by the Connect button, a load during a capture and a capture that ended by itself.
// data_provider is kept, so the recording stays on screen.
void WaveInterface::stop_capture()
{
    timer->stop();
    if (data_recorder) {
        data_recorder->stop();
        data_recorder.reset();
    }
    serialWorker().close_serial(ownerName());
    is_connected = false;
    btn_connect->setText(tr("Connect"));
    btn_connect->setIcon(Icon::LINK);
    port_combo->setEnabled(true);
    btn_clear->setEnabled(true);
}

void WaveInterface::on_recorder_finished()
{
    // The user may have disconnected before the queued notice arrived; then there is nothing left
    // to stop or report.
    if (!is_connected || !data_recorder)
        return;
    // Copied before stop_capture(), which destroys the recorder that holds the text.
    QString reason = data_recorder->last_error();
    if (reason.isEmpty())
        reason = QStringLiteral("the capture thread ended");
    logger.warning(QStringLiteral("Capture ended: ") + reason);
    stop_capture();
    show_error(QStringLiteral("Capture ended: ") + reason);
}

void WaveInterface::on_clear_data_clicked()
{
    MessageBox box(tr("Clear Data"), tr("Are you sure you want to delete all recorded data? This cannot be undone."),
                   this);
    if (box.exec() != QDialog::Accepted)
        return;
    DataRecorder::clean_stale_records(QString::fromLatin1(BASE_DIR), 0);
    if (data_provider) {
        // Closed and dropped before the views are emptied; with no provider, the slots triggered
        // below find nothing to draw.
        data_provider->close();
        data_provider.reset();
    }
    plot_view->clear();
    stats_card->clear_stats();
    lbl_time_range->setText(QStringLiteral("0.0s - 10.0s"));
    live_slider->setValue(live_slider->maximum());
    expand_slider->setRangeStart(expand_slider->minimum());
    expand_slider->setRangeEnd(expand_slider->maximum());
    plot_view->set_x_range(0.0, default_view_window_width);
    if (!btn_mode_switch->isChecked())
        btn_mode_switch->setChecked(true);
    logger.info(QStringLiteral("All data cleared by user."));
}

void WaveInterface::show_error(const QString &msg)
{
    InfoBar::error(QStringLiteral("Error"), msg, this, 2000, InfoBarPosition::BOTTOM_RIGHT);
}

// ---------------------------------------------------------------------------------------
// Export and load

void WaveInterface::on_export_clicked()
{
    if (!data_provider) {
        show_error(QStringLiteral("No data to save."));
        return;
    }
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select Folder to Save Data"), QStringLiteral("."));
    if (folder.isEmpty())
        return;
    // Recordings in AppData are deleted at the next start: nothing is written there.
    const QString refused = export_folder_problem(folder);
    // Refused before either file is written, so both formats are named as failed.
    if (!refused.isEmpty()) {
        logger.error(QStringLiteral("Save data refused: ") + refused);
        show_error(tr("Failed to save data in formats: ") + QStringLiteral("BIN, CSV\n") + refused);
        return;
    }

    try {
        // Made once, so that the two files of one export share their name and differ in the ending
        // alone.
        const QString base = QStringLiteral("record_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
        const QDir dir(folder);
        QString bin_reason, csv_reason;
        const bool bin_ok = data_provider->save_to_bin(dir.filePath(base + QStringLiteral(".bin")), &bin_reason);
        // Tried even when the BIN file failed: one format can succeed, and the message then names
        // the other with its reason.
        const bool csv_ok = data_provider->export_to_csv(dir.filePath(base + QStringLiteral(".csv")), &csv_reason);
        if (bin_ok && csv_ok) {
            InfoBar::success(tr("Success"), tr("Data has been saved to folder: ") + folder, this);
        } else {
            // The specified line, then one line per failed kind with its reason.
            QStringList failed, reasons;
            if (!bin_ok) {
                failed << QStringLiteral("BIN");
                reasons << QStringLiteral("BIN: ") + bin_reason;
            }
            if (!csv_ok) {
                failed << QStringLiteral("CSV");
                reasons << QStringLiteral("CSV: ") + csv_reason;
            }
            show_error(tr("Failed to save data in formats: ") + failed.join(QStringLiteral(", ")) + QLatin1Char('\n')
                       + reasons.join(QLatin1Char('\n')));
        }
    } catch (const std::exception &error) {
        const QString text = QString::fromStdString(error.what());
        logger.error(QStringLiteral("Save data failed: ") + text);
        show_error(tr("An unexpected error occurred during saving.") + QLatin1Char('\n') + text);
    }
}

QString WaveInterface::export_folder_problem(const QString &folder)
{
    // Compared without symbolic links, so no other spelling of the folder gets through.
    const QString recordings = QFileInfo(QString::fromLatin1(BASE_DIR)).canonicalFilePath();
    const QString target = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist; with nothing to compare, the
    // folder is not refused here and a write error is reported by the export itself.
    if (recordings.isEmpty() || target.isEmpty())
        return {};
    // The added slash limits the match to real subfolders: with recordings in "/a/rec", "/a/rec/x"
    // is refused and "/a/rec2" is not.
    if (target == recordings || target.startsWith(recordings + QLatin1Char('/')))
        return QStringLiteral("recordings in AppData are deleted at the next start; choose another folder");
    return {};
}

void WaveInterface::on_load_clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Load raw Binary Data"), QStringLiteral("."),
                                                      QStringLiteral("Binary Files (*.bin)"));
    if (path.isEmpty())
        return;
    // A file that cannot be a recording is refused before anything changes: a running
    // capture and the recording on display stay.
    const QString problem = recording_load_problem(path);
    if (!problem.isEmpty()) {
        logger.error(QStringLiteral("Load data failed: ") + problem);
        show_error(QStringLiteral("Load failed: ") + problem);
        return;
    }
    // Stopped before data_provider is replaced, so that the ticks and the recorder of the old
    // capture do not run on beside the loaded file.
    if (is_connected)
        stop_capture();
    if (data_provider) {
        data_provider->close();
        data_provider.reset();
    }
    // Nothing of the previous recording stays on screen, whatever the new one draws.
    plot_view->clear();
    stats_card->clear_stats();
    try {
        data_provider = std::make_unique<LODDataLoader>(path);
        total_duration = data_provider->get_global_stats().max_t;
        btn_clear->setEnabled(true);
        _set_mode(QStringLiteral("LIVE_FOLLOW"));
        update_plot_loop();
    } catch (const std::exception &error) {
        const QString text = QString::fromStdString(error.what());
        logger.error(QStringLiteral("Load data failed: ") + text);
        show_error(QStringLiteral("Load failed: ") + text);
        // The loader may have been built before a later step threw; dropping it leaves the page
        // with no recording, a state the drawing and export code checks for.
        data_provider.reset();
        port_combo->setEnabled(true);
        btn_connect->setEnabled(true);
    }
}
