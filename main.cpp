#include "logger.h"
#include "settings.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    setup_logger();
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Zentrel %1").arg(QString::fromLatin1(VERSION)));
    window.resize(480, 240);
    window.show();
    app.exec();
    return 0;
}
