#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumaret"));
    QApplication::setApplicationVersion(QStringLiteral(LUMARET_VERSION));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Lumaret"));
    window.resize(420, 760);
    window.show();
    return app.exec();
}
