// A quit while long work runs, for every kind of long work the program has: File > Exit or a
// termination signal cancels the work, every window closes once the work has unwound, the
// settings are written and the event loop ends with status 0. Where the work can be caught
// before its end, the case shows that it stopped there.
#include "../data/LoadTestSupport.h"
#include "../processing/FakeScilab.h"
#include "../views/CameraSimControl.h"
#include "shell/ToolTestFixture.h"

#include "analysis/AnalysisTools.h"
#include "analysis/UnitCellForm.h"
#include "app/Program.h"
#include "data/ImageDocument.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "platform/LongOperation.h"
#include "platform/TerminationSignals.h"
#include "processing/FFTFilterForm.h"
#include "processing/FilterForm.h"
#include "processing/NotchFilterForm.h"
#include "processing/ProcessingTools.h"
#include "shell/AppSettings.h"
#include "shell/ToolWindow.h"
#include "views/CameraForm.h"
#include "views/CreateAviForm.h"
#include "views/View3DForm.h"
#include "views/View3DWidget.h"
#include "views/ViewsTools.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

enum class Road { FileExit, TerminationSignal };

void PrintTo(Road road, std::ostream *out)
{
    *out << (road == Road::FileExit ? "File > Exit" : "SIGTERM");
}

// A texture that no shift maps onto itself, so that the movement correction has something to
// measure.
double texture(int, int frame, int col, int row)
{
    const auto h = uint32_t(col + 2 * frame + 1000) * 2654435761u ^ uint32_t(row + 1000) * 40503u;
    return double((h ^ (h >> 13)) % 1000) / 100.0;
}

// A picture of the texture, `frames` frames of `cols` x `rows`.
TestImage textured(int cols, int rows, int frames = 1)
{
    TestImage image;
    image.cols = cols;
    image.rows = rows;
    image.frames = frames;
    image.value = texture;
    return image;
}

// Counts the windows of class Window shown while it lives.
template<class Window> class ShownCount final : public QObject
{
public:
    ShownCount() { qApp->installEventFilter(this); }
    ~ShownCount() override { qApp->removeEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<Window *>(watched))
            ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// A program with every tool, and each kind of long work prepared as a user would prepare it.
class QuitDuringWork : public ToolTestFixture
{
public:
    // A run to its end leaves its step in the filter's script.
    std::function<void()> sphereFilter()
    {
        judgeAsItCloses(openImage(64, 64), [] {
            auto *form = findTool<TFilterForm>();
            return form && !form->session().scriptLines().isEmpty();
        });
        return clickOn(openTool<TFilterForm>("Sphere1"), &TFilterForm::Button4);
    }

    // The frames are filtered one after the other in place: the last one is changed last.
    std::function<void()> seriesTakeOver()
    {
        TMDIChild *window = openImage(textured(12, 10, 5));
        judgeAsItCloses(window, lastFrameChanged(window));
        auto *form = openTool<TFilterForm>("MeanFilter1");
        if (form)
            form->Button4->click();
        return clickOn(form, &TFilterForm::Button3);
    }

    // The moved frames take the frames' places once every frame is measured and moved.
    std::function<void()> movementCorrection()
    {
        TMDIChild *window = openImage(textured(24, 20, 4));
        judgeAsItCloses(window, lastFrameChanged(window));
        return clickOn(openTool<TFilterForm>("MoveCorr1"), &TFilterForm::Button4);
    }

    // The channel takes the filter's name once every frame has been taken over.
    std::function<void()> fftFilter()
    {
        TMDIChild *window = openImage(16, 16, 3);
        judgeAsItCloses(window, [window] {
            return window->Document.ChannelNames.value(0) != QStringLiteral("Topo");
        });
        return clickOn(openTool<TFFTFilterForm>("FFTItem"), &TFFTFilterForm::TakeOverButton);
    }

    // The build ends once the view has drawn its surface.
    std::function<void()> view3D()
    {
        judgeAsItCloses(openImage(textured(64, 48)), [] {
            const auto *view = findTool<TForm3DSetting>();
            return view && view->panel()->surfaceDrawn();
        });
        return [this] { runCommand("View3D"); };
    }

    std::function<void()> seriesLoad()
    {
        HeaderSpec header;
        header.blocks = {{"f1.int", "Height", "1", "nm", "0"}};
        QString list = files_.write("scan.txt", newLayoutHeader(header)) + '\n';
        for (int frame = 1; frame <= 6; ++frame) {
            const QString name = QStringLiteral("f%1.int").arg(frame);
            files_.write(name, int32Bytes({frame, 2, 3, 4}));
            list += name + '\n';
        }
        const QString listFile = files_.write("run.lst", list.toUtf8());
        // The window of the series is shown once every frame is read.
        auto shown = std::make_shared<ShownCount<TMDIChild>>();
        ranToItsEnd_ = [shown] { return shown->count() > 0; };
        return [this, listFile] { mainForm().FormDropFiles({listFile}); };
    }

    // Scilab's run is the work; the stand-in holds its end off for a minute, longer than the
    // case lets the program run, so there is no end of the work to miss. What shows the cancel
    // is Scilab's being ended with the program (afterwards_).
    std::function<void()> notchRun()
    {
        scilab_.emplace(FakeScilab::childWaits());
        temporary_.emplace();
        settingsFile().WriteString("Notch", "sciLabPath", scilab_->program());
        TestImage image;
        image.cols = 512;
        image.rows = 16;
        image.value = [](int, int, int col, int) {
            return std::sin(2 * std::numbers::pi * 60 * col / 512.0);
        };
        TMDIChild *window = openImage(image);
        if (!window)
            return {};
        window->Document.currentPicture()->ScanPara.Speed = 5.0 / (2 * 1.09);
        auto *form = qobject_cast<TNotchFilterForm *>(registry().run("Notch1"));
        afterwards_ = [this] {
            if (const qint64 launcher = scilab_->launcherPid(); launcher > 0) {
                EXPECT_TRUE(processGroupEnds(launcher)) << "Scilab outlives the program";
            }
        };
        return clickOn(form, &TNotchFilterForm::StartFreqFilter);
    }

    std::function<void()> unitCell()
    {
        TestImage image;
        image.cols = 128;
        image.rows = 128;
        image.xRange = 128;
        image.yRange = 128;
        image.value = [](int, int, int x, int y) {
            const double dx = std::remainder(x - 8.0, 20.0), dy = std::remainder(y - 8.0, 20.0);
            return std::exp(-(dx * dx + dy * dy) / 8);
        };
        // The correlation is shown once it is complete.
        judgeAsItCloses(openImage(image), [] {
            const auto *form = findTool<TUnitCellForm>();
            return form && form->CorrelationShown;
        });
        return clickOn(openTool<TUnitCellForm>("Unitcell1"), &TUnitCellForm::CrossCorrButton);
    }

    // The movie window lists the frames once every one is captured.
    std::function<void()> movieCapture()
    {
        judgeAsItCloses(openImage(16, 12, 5), [] {
            const auto *form = findTool<TCreateAviForm>();
            return form && !form->column(0).empty();
        });
        return [this] { runCommand("AviItem"); };
    }

    // A movie stopped before its last frame is removed.
    std::function<void()> movieWriting()
    {
        openImage(16, 12, 5);
        auto *form = openTool<TCreateAviForm>("AviItem");
        const QString movie = files_.path("movie.avi");
        dialogs.saveAnswers.push_back(movie);
        ranToItsEnd_ = [movie] { return QFileInfo::exists(movie); };
        return clickOn(form, &TCreateAviForm::SaveButton);
    }

    // The live image runs; the quit comes once it shows frames. The live image has no end of its
    // own: what shows it stopped is the camera given back (afterwards_).
    std::function<void()> liveCamera()
    {
        if (!useSimulatedCamera())
            return {};
        auto *form = openTool<TCameraForm>("OpenLiveItem");
        const auto framesShown = [form] { return form->frameLabel()->text().toInt() > 0; };
        if (!form || !QTest::qWaitFor(framesShown, camera_->waitsWithinMs(1)))
            return {};
        return [this] { askQuit(); };
    }

    // The driver stops answering while the live image runs: the quit waits for it a moment
    // only and tells nobody; the camera is given back once the driver answers again. As in
    // liveCamera, that is what shows the live image stopped.
    std::function<void()> hungCameraDriver()
    {
        std::function<void()> quit = liveCamera();
        if (!quit)
            return {};
        camera_->set("hangMs", 600000);
        if (!QTest::qWaitFor([this] { return camera_->counter("hanging") > 0; },
                             camera_->waitsWithinMs(2)))
            return {};
        afterwards_ = [this, givenBack = afterwards_] {
            camera_->set("hangMs", 0);
            givenBack();
        };
        return quit;
    }

    // The quit comes as the camera window opens: the opening's first pause for events takes it,
    // before the driver is asked anything.
    std::function<void()> cameraOpening()
    {
        if (!useSimulatedCamera())
            return {};
        ranToItsEnd_ = [this] { return camera_->counter("init") > 0; };
        return [this] {
            postQuit();
            runCommand("OpenLiveItem");
        };
    }

protected:
    // Runs the command of menu item `command` and returns the tool window it opened (a tool's
    // menus and its companion windows are top-level windows too).
    template<class Tool> Tool *openTool(const char *command)
    {
        runCommand(command);
        return findTool<Tool>();
    }

    template<class Tool> static Tool *findTool()
    {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *tool = qobject_cast<Tool *>(window))
                return tool;
        return nullptr;
    }

    // Judges by `ended` whether the work ran to its end, as the quit closes image window
    // `window`: once the work has unwound, before any picture goes. Connected before any tool
    // opens on the window, so the window's tools have let go of nothing yet either. A window
    // that never closes tells nothing, and counts as one whose work ended.
    void judgeAsItCloses(TMDIChild *window, std::function<bool()> ended)
    {
        if (!window)
            return;
        auto verdict = std::make_shared<std::optional<bool>>();
        QObject::connect(&window->Document, &ImageDocument::aboutToClose, window,
                         [verdict, ended] { *verdict = ended(); });
        ranToItsEnd_ = [verdict] { return verdict->value_or(true); };
    }

    // Whether the last frame of `window`'s current channel, when this is asked, differs from what
    // it holds now.
    static std::function<bool()> lastFrameChanged(const TMDIChild *window)
    {
        if (!window)
            return {};
        const auto values = [window] {
            const ImageDocument &document = window->Document;
            const int channel = document.ChannelIndex;
            const TSXMPicture *last = document.picture(channel, document.frameCount(channel) - 1);
            if (!last)
                return std::vector<double> {};
            return std::vector<double>(last->values(), last->values() + last->pixelCount());
        };
        return [values, before = values()] { return values() != before; };
    }

    // What starts the work: a click on `button` of `tool`; nothing without the tool.
    template<class Tool>
    static std::function<void()> clickOn(Tool *tool, QPushButton *Tool::*button)
    {
        if (!tool)
            return {};
        return [tool, button] { (tool->*button)->click(); };
    }

    void registerTools(ToolRegistry &registry) override
    {
        registerProcessingTools(registry);
        registerAnalysisTools(registry);
        registerViewsTools(registry);
    }

    // What the user or the system does to end the program: a click on File > Exit waits in the
    // queue, a termination signal in its socket, until events are processed.
    void postQuit()
    {
        if (road_ == Road::FileExit)
            QMetaObject::invokeMethod(mainForm().FileExitItem, &QAction::trigger,
                                      Qt::QueuedConnection);
        else
            std::raise(SIGTERM);
        quitAsked_ = true;
    }

    // The quit asked while the work runs, and taken as the work's own pauses for events would
    // take it a moment later: the quit, and what taking it posted in turn (a work may pause for
    // events once more before it looks at its cancel again).
    void askQuit()
    {
        postQuit();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    bool useSimulatedCamera()
    {
        camera_ = std::make_unique<CameraSimControl>();
        if (!camera_->ready())
            return false;
        for (const char *key : {"DeviceLibrary", "DisplayLibrary"})
            settingsFile().WriteString("CameraWindow", key, CameraSimControl::libraryName());
        settingsFile().WriteString("CameraWindow", "ExpTime", "1000");
        // The camera window waits for the driver a moment only and may leave giving the camera
        // back to the background: the program's end does not wait for it either.
        afterwards_ = [this] {
            EXPECT_TRUE(
                QTest::qWaitFor([this] { return camera_->released(); }, camera_->releaseWithinMs()))
                << "the camera is not given back";
            EXPECT_EQ(camera_->counter("opened"), camera_->counter("closed"));
            EXPECT_EQ(camera_->counter("inHand"), 0);
            EXPECT_EQ(camera_->counter("queued"), 0);
        };
        return true;
    }

    // The windows still on the screen or not yet deleted, but for the main window.
    QStringList windowsLeft()
    {
        QStringList left;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (window != &mainForm()
                && (window->isVisible() || qobject_cast<TMDIChild *>(window)
                    || qobject_cast<ToolWindow *>(window)))
                left << window->metaObject()->className();
        return left;
    }

    QuelnorFolder files_;
    std::optional<FakeScilab> scilab_;
    std::optional<PrivateTemporaryFolder> temporary_;
    std::unique_ptr<CameraSimControl> camera_;
    // Checks of what the work leaves outside the program (processes, the camera).
    std::function<void()> afterwards_;
    // Whether the work ran to its end, for the kinds of work that can be caught before it.
    std::function<bool()> ranToItsEnd_;
    Road road_ = Road::TerminationSignal;
    bool quitAsked_ = false;
};

// A kind of long work. `prepare` opens what the work needs as a user would and returns what
// starts it: a click, or a command.
struct Work
{
    const char *name;
    std::function<void()> (QuitDuringWork::*prepare)();
};

void PrintTo(const Work &work, std::ostream *out)
{
    *out << work.name;
}

class QuitDuringWorkTest : public QuitDuringWork,
                           public ::testing::WithParamInterface<std::tuple<Work, Road>>
{
};

TEST_P(QuitDuringWorkTest, EndsTheProgramOnceTheWorkHasUnwound)
{
    const Work &work = std::get<Work>(GetParam());
    road_ = std::get<Road>(GetParam());
    endProgramWithMainWindow(mainForm());
    ASSERT_TRUE(TerminationSignals::handles(SIGTERM));
    mainForm().show();
    const std::function<void()> start = (this->*work.prepare)();
    ASSERT_TRUE(start) << "the work could not be prepared";
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('|').toStdString();

    // The quit is asked at the work's first step, wherever that comes. Every later step pauses
    // for events, as the work's own pauses do on larger data or a slower machine.
    LongOperation::installStatusBar({[this](const QString &, int64_t, int64_t) {
                                         if (quitAsked_)
                                             QCoreApplication::processEvents();
                                         else
                                             askQuit();
                                     },
                                     {}});
    bool started = false;
    QTimer::singleShot(0, &mainForm(), [&] {
        started = true;
        start();
    });
    const int status = runApplicationUntilItEnds();
    LongOperation::installStatusBar({});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(status, 0) << "the event loop did not end";
    ASSERT_TRUE(started);
    EXPECT_TRUE(quitAsked_) << "the work never reported a step";
    EXPECT_TRUE(mainForm().hasClosed());
    EXPECT_EQ(windowsLeft(), QStringList {});
    EXPECT_TRUE(dialogs.texts().isEmpty())
        << "nobody may be there to answer: " << dialogs.texts().join('|').toStdString();
    // What the event loop's end wrote, read from the disk.
    const IniFile written(settingsFile().FileName());
    EXPECT_NE(written.ReadString("MainForm", "Top", ""), "");
    if (ranToItsEnd_) {
        EXPECT_FALSE(ranToItsEnd_()) << "the work ran to its end: the quit did not cancel it";
    }
    if (afterwards_)
        afterwards_();
}

const Work Kinds[] = {
    {"SphereFilter", &QuitDuringWork::sphereFilter},
    {"SeriesTakeOver", &QuitDuringWork::seriesTakeOver},
    {"MovementCorrection", &QuitDuringWork::movementCorrection},
    {"FFTFilter", &QuitDuringWork::fftFilter},
    // The 3-D view needs OpenGL: "GL" in its name runs it on an X server of its own.
    {"View3DBuildGL", &QuitDuringWork::view3D},
    {"SeriesLoad", &QuitDuringWork::seriesLoad},
    {"NotchRun", &QuitDuringWork::notchRun},
    {"UnitCellCorrelation", &QuitDuringWork::unitCell},
    {"MovieCapture", &QuitDuringWork::movieCapture},
    {"MovieWriting", &QuitDuringWork::movieWriting},
    {"LiveCamera", &QuitDuringWork::liveCamera},
    {"HungCameraDriver", &QuitDuringWork::hungCameraDriver},
    {"CameraOpening", &QuitDuringWork::cameraOpening},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<Work, Road>> &info)
{
    const auto &[work, road] = info.param;
    return std::string(work.name) + (road == Road::FileExit ? "_FileExit" : "_SIGTERM");
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfWork, QuitDuringWorkTest,
                         ::testing::Combine(::testing::ValuesIn(Kinds),
                                            ::testing::Values(Road::FileExit,
                                                              Road::TerminationSignal)),
                         caseName);

// A camera driver that stops answering keeps a thread of the program inside it. The program does
// not wait for it: the process ends within seconds, with status 0 and its settings written. That
// end leaves no test behind, so the case runs it in a process of its own.
TEST_F(QuitDuringWork, ProcessEndsWithinSecondsWhileTheCameraDriverHangs)
{
    const char *const child = "VOVIZID_TEST_PROCESS_END";
    if (!qEnvironmentVariableIsSet(child)) {
        // The child's temporary folder, where its settings folder is: what the end leaves
        // behind goes with it.
        QTemporaryDir folder;
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(child), QStringLiteral("1"));
        environment.insert(QStringLiteral("TMPDIR"), folder.path());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=QuitDuringWork."
                                      "ProcessEndsWithinSecondsWhileTheCameraDriverHangs")});
        const bool ended = process.waitForFinished(60000);
        if (!ended) {
            process.kill();
            process.waitForFinished();
        }
        const std::string output = process.readAll().toStdString();
        ASSERT_TRUE(ended) << "the process did not end:\n" << output;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(process.exitCode(), 0) << output;
        QDirIterator written(folder.path(), {QStringLiteral("vovizid.ini")}, QDir::Files,
                             QDirIterator::Subdirectories);
        ASSERT_TRUE(written.hasNext()) << "no settings were written";
        EXPECT_NE(IniFile(written.next()).ReadString("MainForm", "Top", ""), "");
        return;
    }
    endProgramWithMainWindow(mainForm());
    mainForm().show();
    ASSERT_TRUE(hungCameraDriver());
    QTimer::singleShot(0, &mainForm(), [this] { postQuit(); });
    const int status = runApplicationUntilItEnds();
    ASSERT_EQ(status, 0) << "the event loop did not end";
    // As the program's main function ends.
    std::exit(endProgram(status));
}

} // namespace
