// Program entry.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    // Shows an empty main window titled with the application name and runs the event loop until it
    // closes.
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vovizid");
    QMainWindow window;
    window.setWindowTitle("Vovizid");
    window.show();
    return app.exec();
}
