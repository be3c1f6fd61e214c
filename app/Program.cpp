// The program's run: main window, dialogs, the tools' commands, the start parameter, event loop,
// and the end of the process.
#include "app/Program.h"

#include "analysis/AnalysisTools.h"
#include "platform/QtDialogs.h"
#include "platform/TerminationSignals.h"
#include "processing/ProcessingTools.h"
#include "shell/AppSettings.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"
#include "views/CameraRelease.h"
#include "views/ViewsTools.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int runProgram(QApplication &app)
{
    // No display name: the platform would append it to every window title and cut the titles
    // of message boxes.
    QApplication::setApplicationName("vovizid");

    TMainForm mainForm;
    QtDialogs qtDialogs(&mainForm);
    Dialogs *previousDialogs = Dialogs::install(&qtDialogs);
    registerProcessingTools(toolRegistry());
    registerAnalysisTools(toolRegistry());
    registerViewsTools(toolRegistry());
    installCommands(mainForm, toolRegistry());
    endProgramWithMainWindow(mainForm);
    mainForm.finishCommandWiring();
    mainForm.OpenStartParameter(QApplication::arguments().mid(1));
    // A termination signal during the start parameter's load closed the main window: the loop
    // only finishes the closes that waited for the load, and ends.
    if (!mainForm.hasClosed())
        mainForm.show();
    // The loop ends by the main window's road alone, with the status that road gives. The quit
    // Qt posts when the last window has closed would end it too, with 0 whatever that road found.
    const bool quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    const int result = app.exec();
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindowClosed);
    // Nothing turns a termination signal into a close any more, and the settings were written as
    // the loop ended: from here a signal ends the process as it would any other, so an end that
    // hangs can still be stopped.
    TerminationSignals::uninstall();
    Dialogs::install(previousDialogs);
    return result;
}

int endProgram(int status)
{
    if (!CameraRelease::anyInBackground())
        return status;
    CloseIniFile();
    std::fflush(nullptr);
    std::_Exit(status);
}
