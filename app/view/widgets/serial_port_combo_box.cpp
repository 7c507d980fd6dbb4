/*
 * Fills a combo box with the serial ports currently present, rebuilding the list before the base
 * class handles each mouse press.
 */
#include "serial_port_combo_box.h"

#include <QMouseEvent>
#include <QSerialPortInfo>

SerialPortComboBox::SerialPortComboBox(QWidget *parent)
    : ComboBox(parent)
{
    setPlaceholderText(tr("Select serial port"));
}

void SerialPortComboBox::updatePorts()
{
    // Remembered before clear() empties the list. A changed description counts as a different
    // item.
    const QString previous = currentText();
    clear(); // the kit's clear() notifies nobody

    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        addItem(port.portName() + QStringLiteral(": ") + port.description());

    if (!previous.isEmpty()) {
        const int index = findText(previous);
        if (index >= 0)
            setCurrentIndex(index);
    }
}

void SerialPortComboBox::mousePressEvent(QMouseEvent *e)
{
    updatePorts();
    ComboBox::mousePressEvent(e);
}
