// The program's run: what happens between creating the application object and leaving its event
// loop. The executable and the start-up benchmark share it, so the benchmark times the real start.
#pragma once

class QApplication;

// Names the application, creates the main window with the message dialogs, registers every tool
// library's commands, opens the start parameter and runs the event loop; returns its exit code.
int runProgram(QApplication &app);
