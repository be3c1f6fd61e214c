// Program entry: the application object and the program's run.
#include "app/Program.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    return endProgram(runProgram(app));
}
