#pragma once

#include "combo_box.h"

class QMouseEvent;

// The serial-port selector. Each item reads "<port name>: <description>"; the device name
// is the text before the first colon. The ports are enumerated again on every mouse press,
// before the list opens, and the previous choice stays selected while that port is listed.
class SerialPortComboBox : public ComboBox
{
    Q_OBJECT
public:
    explicit SerialPortComboBox(QWidget *parent = nullptr);

    // Re-enumerates the ports. Emptying the list sends no notification; the first item
    // added becomes current (with the kit's notifications), then the remembered text is
    // selected again when an item with exactly that text exists.
    void updatePorts();

protected:
    void mousePressEvent(QMouseEvent *e) override;
};
