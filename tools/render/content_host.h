#pragma once

#include <QMargins>

class QVBoxLayout;
class QWidget;

// A page of the main window is transparent: it sits on the window's content layer. A render
// target puts the page into this host, which paints that layer (the layer colour over the
// window background of the current theme) and lays the page out with the given margins.
struct ContentHost
{
    QWidget *widget;
    QVBoxLayout *layout;
};

ContentHost makeContentHost(const QMargins &margins);
