// Render target "wave": the waveform page with a recording loaded. The recording (60 s at
// 10 kHz: a device idling near 150 uA with a 25 mA radio burst every 2 s, on a 5 V bus that
// dips under load) is written with the recording library's own writers into a temporary
// folder, then the page shows its last 10 s as after Load. Render target "wave-zoomed": the
// same page zoomed into one burst.
#include "content_host.h"
#include "render_registry.h"

#include "demo_recording.h"
#include "interaction_view_box.h"

#include "data_provider.h"
#include "level_writer.h"
#include "record_file.h"
#include "resources.h"
#include "wave_interface.h"
#include "wave_plot.h"

#include "combo_box.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

QString demoRecordingPath()
{
    static QTemporaryDir folder;
    const std::int64_t stamp = 1700000000;
    const QString l0Path = QDir(folder.path()).filePath(QStringLiteral("record_%1.bin").arg(stamp));
    if (QFile::exists(l0Path))
        return l0Path;
    RecordFile l0(l0Path);
    LevelWriter l1(folder.path(), stamp, 1);
    const std::size_t n = 600001;
    std::vector<RecordL0> rows(n);
    std::vector<double> t(n), v(n), c(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double time = double(i) * 1e-4;
        const double phase = std::fmod(time, 2.0);
        const bool burst = phase > 1.2 && phase < 1.35;
        const double wobble = 12.0 * std::sin(2.0 * M_PI * 3.0 * time) + 4.0 * std::sin(2.0 * M_PI * 47.0 * time);
        const double current = burst ? 25000.0 + 3000.0 * std::sin(2.0 * M_PI * 90.0 * time) : 150.0 + wobble;
        const double voltage = 5.02 - current * 4e-6 - 0.003 * std::sin(2.0 * M_PI * 0.2 * time);
        rows[i] = RecordL0{time, float(voltage), float(current)};
        t[i] = time;
        v[i] = double(rows[i].v);
        c[i] = double(rows[i].c);
    }
    l0.append(rows.data(), n * sizeof(RecordL0));
    l1.push_samples(t.data(), v.data(), c.data(), n);
    l1.close();
    l0.close();
    return l0Path;
}

namespace {

// How the page is shown once the recording is loaded.
enum class View { Following, Zoomed };

QWidget *makeWavePage(View view)
{
    initResources();
    // The page is transparent: it sits on the content layer of the main window, drawn here.
    const auto [host, layout] = makeContentHost(QMargins(0, 0, 0, 0));
    auto *page = new WaveInterface(host);
    layout->addWidget(page);
    const QString path = demoRecordingPath();
    // Loaded as the Load button does, once the page is laid out at its final size.
    QTimer::singleShot(50, page, [page, path, view] {
        page->data_provider = std::make_unique<LODDataLoader>(path);
        page->total_duration = page->data_provider->get_global_stats().max_t;
        page->_set_mode(QStringLiteral("LIVE_FOLLOW"));
        page->update_plot_loop();
        if (view != View::Zoomed)
            return;
        // A zoom box over one radio burst, as a left drag asks for it, and the mouse
        // resting near the right edge: the readout sits left of the cursor.
        Q_EMIT page->plot_view->vb()->sigZoomRequest(41.17, 41.39);
        QTimer::singleShot(50, page, [page] {
            QWidget *canvas = page->plot_view->plot_widget();
            const QPointF at(canvas->width() - 90, canvas->height() / 2.0);
            QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
        });
    });
    return host;
}

const bool registered = [] {
    registerRenderTarget({QStringLiteral("wave"), {1280, 800}, [] { return makeWavePage(View::Following); },
                          QStringLiteral("Waveform page with a 60 s recording loaded")});
    registerRenderTarget({QStringLiteral("wave-zoomed"), {1280, 800}, [] { return makeWavePage(View::Zoomed); },
                          QStringLiteral("Waveform page zoomed into 0.2 s of the recording, readout at the right edge")});
    return true;
}();

} // namespace
