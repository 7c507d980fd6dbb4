#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

// Widgets and pages the render tool can draw. A target builds a fresh top-level widget; the
// tool sizes it, shows it offscreen in the requested theme and saves a PNG.
// To add a page, put a source file into the tool that registers it:
//   static const bool registered = registerRenderTarget({"my-page", {960, 780}, [] { return new MyPage; }});
struct RenderTarget
{
    QString name;
    QSize size;
    std::function<QWidget *()> make;
    QString description;
};

QList<RenderTarget> &renderTargets();
bool registerRenderTarget(RenderTarget target);
