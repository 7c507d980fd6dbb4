#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class StatsMap;
class SubtitleLabel;
class ToolButton;

// The content of the analysis drawer: eight figures of the time range marked with a right
// drag over the plot. The page wires closeButton.
class AnalysisDrawerView : public QWidget
{
    Q_OBJECT
public:
    explicit AnalysisDrawerView(QWidget *parent = nullptr);

    // Sets all eight value texts; a missing key counts as 0.
    void update_stats(const StatsMap &stats);

    QLabel *label(const QString &objectName) const;

    struct Metric
    {
        QString title;
        QString initial;
        QString objectName;
    };

    SubtitleLabel *titleLabel;
    ToolButton *closeButton;
    QGridLayout *contentLayout;
    std::vector<Metric> metrics;
    std::vector<std::pair<QString, QLabel *>> labels;
    QHBoxLayout *topLayout;
    QVBoxLayout *mainLayout;
};
