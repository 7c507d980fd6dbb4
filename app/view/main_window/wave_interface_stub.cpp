#include "wave_interface_stub.h"

#include "data_recorder.h"
#include "serial_worker.h"
#include "style_sheet.h"

#include <QTimer>

WaveInterface::WaveInterface(QWidget *parent) : QWidget(parent), timer(new QTimer(this))
{
    setObjectName(QStringLiteral("WaveInterface"));
    StyleSheet::WAVE_INTERFACE.apply(this);
    timer->setInterval(20);
}

// The recorder's own destructor stops and waits for a capture that still runs.
WaveInterface::~WaveInterface() = default;

void WaveInterface::stop_capture()
{
    timer->stop();
    if (data_recorder) {
        data_recorder->stop();
        data_recorder.reset();
    }
    serialWorker().close_serial(QString::fromLatin1(OWNER_NAME));
    is_connected = false;
}
