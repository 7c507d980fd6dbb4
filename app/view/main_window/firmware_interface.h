#pragma once

#include "scroll_area.h"

// The firmware page. Its object name, "firmwareInterface", is its navigation route key; its
// class name is its owner name at the serial-port lock and its style-sheet selector.
//
// The main window only constructs it; the page takes no part in the close-time shutdown. A page
// being destroyed (at program exit) waits for a worker thread of its own that still runs, since
// destroying a running thread aborts the process.
class FirmwareInterface : public SingleDirectionScrollArea
{
    Q_OBJECT

public:
    static constexpr const char *OWNER_NAME = "FirmwareInterface";

    explicit FirmwareInterface(QWidget *parent = nullptr);
    ~FirmwareInterface() override;

private:
    void initWidget();
};
