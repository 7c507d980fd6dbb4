/*
 * Snapshots a linear, unreversed axis into plain numbers for inline conversion; the copy goes
 * stale once the axis's range or rect changes, and a refused axis leaves `out` untouched.
 */
#include "pixel_map.h"

#include "qcp.h"

namespace pixel_map {

bool axis_map(const QCPAxis &axis, AxisMap &out)
{
    const QCPAxisRect *rect = axis.axisRect();
    if (!rect || axis.scaleType() != QCPAxis::stLinear || axis.rangeReversed())
        return false;
    const QCPRange range = axis.range();
    out.lower = range.lower;
    out.size = range.upper - range.lower;
    out.horizontal = axis.orientation() == Qt::Horizontal;
    out.extent = out.horizontal ? rect->width() : rect->height();
    out.base = out.horizontal ? rect->left() : rect->bottom();
    return true;
}

} // namespace pixel_map
