// The fixture of tool tests: a main window wired as the program wires it (the program's tool
// registry, the status-bar plug of long operations), the scripted Dialogs double installed, and
// image windows of a given size and series length. Each case's settings folder is its own (the
// test main gives every case one).
#pragma once

#include "TestUtil.h"
#include "platform/Dialogs.h"
#include "shell/Childwin.h"
#include "shell/Main.h"
#include "shell/ToolRegistry.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// An image window as a reader would make it.
struct TestImage
{
    QString name = QStringLiteral("scan");
    int cols = 32;
    int rows = 24;
    int frames = 1;
    QStringList channels = {QStringLiteral("Topo")};
    // Value of a pixel; by default frameValue(): a plane that differs by channel and frame.
    std::function<double(int channel, int frame, int col, int row)> value;
    QString unit = QStringLiteral("nm");
    double xRange = 100;
    double yRange = 75;

    static double frameValue(int channel, int frame, int col, int row)
    {
        return 100000.0 * channel + 1000.0 * frame + col + 0.5 * row;
    }
};

class ToolTestFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers the commands the test needs before the main window is wired; the program's
    // registry is passed (commands added later are wired at once as well).
    virtual void registerTools(ToolRegistry &registry) { (void)registry; }

    // Opens an image window through the program's road (openImageWindow) and makes it active;
    // fails the test when no window could be opened.
    TMDIChild *openImage(const TestImage &image = {});
    TMDIChild *openImage(int cols, int rows, int frames = 1);

    // Runs the command of menu item `name` as a click on it (the item must be enabled); returns
    // the window the command opened, or null when it opened none.
    QWidget *runCommand(const QString &name);

    ToolRegistry &registry() { return toolRegistry(); }
    TMainForm &mainForm() { return *main_; }

    ScopedScriptedDialogs dialogs;

private:
    std::unique_ptr<TMainForm> main_;
};
