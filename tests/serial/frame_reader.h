#pragma once

// Reads the simulated meter's stream through the client's adapter and parser.

#include "calibration_protocol.h"
#include "serial_port.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// Reads the stream for about `seconds` and returns its ADC frames; control frames are
// dropped. Port errors pass out.
inline std::vector<ADCFrame> readFrames(SerialPortAdapter &port, MixedStreamParser &parser, double seconds)
{
    std::vector<ADCFrame> frames;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < qint64(seconds * 1000)) {
        const Bytes chunk = port.read(std::max<std::size_t>(1, port.in_waiting()));
        for (StreamFrame &frame : parser.feed(chunk)) {
            if (auto *adc = std::get_if<ADCFrame>(&frame))
                frames.push_back(std::move(*adc));
        }
    }
    return frames;
}
