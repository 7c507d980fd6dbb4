// Render target "calibration": the calibration page connected to a meter whose calibration has
// been read (the port lock is taken, as Connect does; no port is opened and nothing is sent).
#include "content_host.h"
#include "render_registry.h"

#include "calibration_card.h"
#include "calibration_interface.h"
#include "resources.h"
#include "serial_port_combo_box.h"

#include "button.h"

#include <QVBoxLayout>

namespace {

QWidget *makeCalibrationPage()
{
    initResources();
    // The page is transparent: it sits on the content layer of the main window, drawn here.
    const auto [host, layout] = makeContentHost(QMargins(24, 24, 9, 0));
    auto *page = new CalibrationInterface(host);
    layout->addWidget(page);

    SerialPortComboBox *combo = page->calibrationCard->portComboBox;
    combo->clear();
    combo->addItem(QStringLiteral("ttyACM0: Zentrel USB power meter"));
    page->calibrationCard->connectButton->click();
    page->_applyReadback(CalibrationReadback(CalibrationValues(1.0012, -0.88, 0.9987, 58.59, 1.0004, -2929.69)));
    return host;
}

const bool registered = registerRenderTarget(
    {QStringLiteral("calibration"), {1000, 740}, makeCalibrationPage,
     QStringLiteral("Calibration page, connected, with the meter's calibration read")});

} // namespace
