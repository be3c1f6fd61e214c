// Shared test main: sets the offscreen platform (unless the caller chose one), a private settings
// folder, and creates the application object the code under test expects.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#ifdef VOVIZID_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir configDir;
    qputenv("VOVIZID_CONFIG_DIR", QDir(configDir.path()).filePath("config").toLocal8Bit());
    testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
