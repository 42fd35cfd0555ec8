// The yardstick of bench/startup: the smallest Qt Widgets window, timed the way the app is.
#include "platform/foundation/startup_probe.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    foundation::installStartupProbe();
    QWidget window;
    window.resize(800, 600);
    window.show();
    return app.exec();
}
