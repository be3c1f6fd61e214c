// Tests of the point-spectroscopy window on an image window holding a picture channel and a grid
// of spectra: picking, the red cursor, the map and Take Over.
#include "analysis/PointCurvesForm.h"

#include "analysis/AnalysisTools.h"
#include "data/LoadTestSupport.h"
#include "data/Picture.h"
#include "platform/IniFile.h"
#include "shell/AppSettings.h"
#include "shell/ImageWindows.h"
#include "shell/Main.h"
#include "shell/ToolTestFixture.h"

#include <QAction>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QToolButton>
#include <QValueAxis>

namespace {

// Sample s of point p; odd samples rise, even ones fall, so mean, minimum and maximum differ.
double sampleValue(int p, int s)
{
    return p + (s % 2 == 1 ? s : -s);
}

// Spectra of points on a rows x cols grid, point 0 at the top left, row by row from the top;
// abscissa choice 0 is the sample number.
std::unique_ptr<TSXMPicture> gridSpectra(int rows, int cols, int samples)
{
    auto spectra = std::make_unique<TSXMPicture>();
    EXPECT_TRUE(spectra->SetPictureSize(samples, rows * cols));
    spectra->IsSpectroscopy = 1;
    for (int p = 0; p < rows * cols; ++p) {
        spectra->SpecPoints.push_back({(p % cols + 0.5) / cols, 1 - (p / cols + 0.5) / rows});
        for (int s = 0; s < samples; ++s)
            spectra->Rows[p][s] = sampleValue(p, s);
    }
    for (int s = 0; s < samples; ++s)
        for (int k = 0; k < 3; ++k)
            spectra->SpecAbscissae[k].push_back(s * (k + 1.0));
    spectra->SpecAbscissaNames = QStringList {"Bias [V]", "Time [s]", "Z [nm]"};
    spectra->ScanPara.XScanRange = 100;
    spectra->ScanPara.YScanRange = 100;
    spectra->ScanPara.PhysUnit = "nA";
    spectra->ScanPara.xPixel = samples;
    spectra->ScanPara.yPixel = rows * cols;
    return spectra;
}

class SpectroscopyFormTest : public ToolTestFixture
{
protected:
    void registerTools(ToolRegistry &registry) override { registerAnalysisTools(registry); }

    // A window with the picture channel "Topo" and the spectroscopy channel "Spectra" (current).
    TSpectroscopyForm *openSpectra(std::unique_ptr<TSXMPicture> spectra)
    {
        TestImage image;
        image.name = "scan";
        image.cols = 64;
        image.rows = 64;
        image.channels = {"Topo", "Spectra"};
        window = openImage(image);
        if (!window)
            return nullptr;
        ImageDocument::Frames frames;
        frames.push_back(std::move(spectra));
        window->Document.setFrames(1, std::move(frames));
        window->ChannelIndex = 1;
        window->UpdatePicture();
        setActiveImageWindow(window);
        runCommand("SpectroscopyItem");
        // The window's menus are top-level widgets too: look for the window itself.
        TSpectroscopyForm *form = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *candidate = qobject_cast<TSpectroscopyForm *>(widget))
                form = candidate;
        EXPECT_NE(form, nullptr);
        if (form) {
            form->resize(705, 391);
            QApplication::processEvents();
        }
        return form;
    }

    // The chart viewport position of an x value (at the bottom of the y range).
    static QPoint chartPosition(TSpectroscopyForm &form, double x)
    {
        QChart *chart = form.Chart1->chart();
        const auto *axisY = qobject_cast<QValueAxis *>(chart->axes(Qt::Vertical).front());
        const QPointF inChart = chart->mapToPosition(QPointF(x, axisY->min()), form.Series1);
        return form.Chart1->mapFromScene(chart->mapToScene(inChart));
    }

    static std::pair<double, double> xRange(TSpectroscopyForm &form)
    {
        const auto *axisX
            = qobject_cast<QValueAxis *>(form.Chart1->chart()->axes(Qt::Horizontal).front());
        return {axisX->min(), axisX->max()};
    }

    static std::vector<double> seriesValues(const TSpectroscopyForm &form)
    {
        std::vector<double> values;
        for (const QPointF &p : form.Series1->points())
            values.push_back(p.y());
        return values;
    }

    TMDIChild *window = nullptr;
};

} // namespace

TEST_F(SpectroscopyFormTest, MapOfTheGridIsTakenOverAsAShownChannelOfTheMapSize)
{
    settingsFile().WriteFloat("Spect", "RedCursorCenter", 4.5);
    settingsFile().WriteFloat("Spect", "RedCursorHalfWidth", 2.5);
    settingsFile().WriteString("Spect", "KindOfMath", "2");
    TSpectroscopyForm *form = openSpectra(gridSpectra(8, 8, 10));
    ASSERT_TRUE(form);
    EXPECT_EQ(form->windowTitle(), "Spectroscopy scan Spectra");
    ASSERT_TRUE(form->MapPicture);
    EXPECT_EQ(form->MapPicture->XPixel, 8);
    EXPECT_EQ(form->MapPicture->YPixel, 8);
    EXPECT_TRUE(form->Button1->isHidden());
    EXPECT_EQ(form->MenuItem3->text(), "vs. Time [s]");

    // The first choice of the cursor mode reads the window (2, 7) and the maximum.
    form->CursorButton->click();
    EXPECT_EQ(form->KindOfMath, 2);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            EXPECT_EQ(form->MapPicture->Rows[7 - i][j], i * 8 + j + 5);
    EXPECT_FALSE(form->Button1->isHidden());
    EXPECT_EQ(form->Image1->bitmap().size(), QSize(8, 8));
    form->Popup1ItemClick(form->MinItem);
    EXPECT_EQ(form->MapPicture->Rows[7][1], 1 - 6);

    form->Button1->click();
    ASSERT_EQ(window->ChannelNames.size(), 3);
    EXPECT_EQ(window->ChannelNames[2], "Spec");
    EXPECT_EQ(window->ChannelIndex, 2);
    EXPECT_EQ(window->PageControl->currentIndex(), 2);
    const TSXMPicture &taken = *window->Pictures[2][0];
    EXPECT_EQ(taken.XPixel, 8);
    EXPECT_EQ(taken.ScanPara.xPixel, 8);
    EXPECT_EQ(taken.ScanPara.yPixel, 8);
    EXPECT_EQ(taken.ScanPara.PhysUnit, "nA");
    EXPECT_EQ(taken.IsSpectroscopy, 0);
    EXPECT_EQ(taken.Rows[0][7], 63 - 6);
    EXPECT_FALSE(mainForm().menuAction("SpectroscopyItem")->isEnabled());

    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(settingsFile().ReadInteger("Spect", "KindOfMath", -1), 1);
    EXPECT_EQ(settingsFile().ReadFloat("Spect", "RedCursorCenter", 0), 4.5);
}

TEST_F(SpectroscopyFormTest, PointAndAreaPicksShowTheirSpectra)
{
    TSpectroscopyForm *form = openSpectra(gridSpectra(4, 4, 6));
    ASSERT_TRUE(form);
    const int w = form->Image1->width();
    const int h = form->Image1->height();
    // Point 6: row 1 from the top, column 2.
    const QPointF point6 = form->Image1->pointPosition(form->Points[6]);
    form->Image1MouseDown(int(point6.x()) + 1, int(point6.y()) - 1, Qt::LeftButton);
    form->Image1MouseUp();
    EXPECT_EQ(form->SelectedPoint, 6);
    EXPECT_EQ(seriesValues(*form), (std::vector<double> {6, 7, 4, 9, 2, 11}));
    EXPECT_TRUE(form->StatusBar->currentMessage().startsWith("Index/x/y: 6 /0.625 /0.625"))
        << form->StatusBar->currentMessage().toStdString();

    // The right button opens the menu and picks nothing.
    form->Image1MouseDown(2, h - 2, Qt::RightButton);
    EXPECT_EQ(form->SelectedPoint, 6);
    form->Image1PopupMenu->hide();

    // The top left quarter holds points 0, 1, 4 and 5.
    form->AreaButton->click();
    form->Image1MouseDown(0, 0, Qt::LeftButton);
    form->Image1MouseMove(w / 2, h / 2);
    form->Image1MouseUp();
    const std::vector<double> mean = seriesValues(*form);
    ASSERT_EQ(mean.size(), 6u);
    for (int s = 0; s < 6; ++s)
        EXPECT_DOUBLE_EQ(
            mean[s],
            (sampleValue(0, s) + sampleValue(1, s) + sampleValue(4, s) + sampleValue(5, s)) / 4);
    EXPECT_EQ(form->SelectedPoint, 6);
    // A rectangle between the points empties the chart.
    form->Image1MouseDown(1, 1, Qt::LeftButton);
    form->Image1MouseMove(3, 3);
    form->Image1MouseUp();
    EXPECT_TRUE(form->Series1->points().isEmpty());

    form->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(settingsFile().ReadBool("Spect", "PointButton", true));
}

TEST_F(SpectroscopyFormTest, CursorDragMovesTheCentreAndShiftAtThePressSetsTheHalfWidth)
{
    settingsFile().WriteString("Spect", "KindOfMath", "7");
    TSpectroscopyForm *form = openSpectra(gridSpectra(3, 3, 21));
    ASSERT_TRUE(form);
    const auto fullRange = xRange(*form);
    EXPECT_EQ(fullRange, (std::pair {0.0, 20.0}));

    // A right click opens the axis menu and does not zoom out.
    form->Chart1MouseDown(chartPosition(*form, 5), Qt::RightButton, Qt::NoModifier);
    EXPECT_TRUE(form->Chart1PopupMenu->isVisible());
    form->Chart1PopupMenu->hide();
    EXPECT_EQ(xRange(*form), fullRange);

    form->CursorButton->click();
    EXPECT_EQ(form->KindOfMath, 0);
    form->Chart1MouseDown(chartPosition(*form, 8), Qt::LeftButton, Qt::NoModifier);
    form->Chart1MouseMove(chartPosition(*form, 12));
    form->Chart1MouseUp(chartPosition(*form, 12));
    EXPECT_NEAR(form->CursorCenter, 12, 0.2);
    EXPECT_EQ(form->CursorHalfWidth, 0);

    // Shift held at the press: the half width follows for the whole drag.
    form->Chart1MouseDown(chartPosition(*form, 15), Qt::LeftButton, Qt::ShiftModifier);
    form->Chart1MouseMove(chartPosition(*form, 9));
    form->Chart1MouseUp(chartPosition(*form, 9));
    EXPECT_NEAR(form->CursorCenter, 12, 0.2);
    EXPECT_NEAR(form->CursorHalfWidth, 3, 0.4);
    // The end of each drag computes the map.
    EXPECT_FALSE(form->Button1->isHidden());

    // Lines far outside the spectrum leave the axis alone, as does the zoom mode.
    form->CursorCenter = 1000;
    form->Chart1MouseDown(chartPosition(*form, 10), Qt::LeftButton, Qt::ShiftModifier);
    form->Chart1MouseUp(chartPosition(*form, 10));
    EXPECT_EQ(xRange(*form), fullRange);
    form->ZoomButton->click();
    ASSERT_TRUE(form->cursorLinePositions().has_value());

    // A zoom drag towards the lower right narrows the axis; one to the left restores it.
    const QPoint from = chartPosition(*form, 5) - QPoint(0, 100);
    const QPoint to = chartPosition(*form, 10);
    form->Chart1MouseDown(from, Qt::LeftButton, Qt::NoModifier);
    form->Chart1MouseMove(to);
    form->Chart1MouseUp(to);
    EXPECT_NEAR(xRange(*form).first, 5, 0.2);
    EXPECT_NEAR(xRange(*form).second, 10, 0.2);
    form->Chart1MouseDown(to, Qt::LeftButton, Qt::NoModifier);
    form->Chart1MouseUp(from);
    EXPECT_EQ(xRange(*form), fullRange);
    form->close();
}

TEST_F(SpectroscopyFormTest, ScatteredPointsGiveNoMap)
{
    auto spectra = gridSpectra(3, 3, 4);
    for (std::size_t p = 0; p < spectra->SpecPoints.size(); ++p)
        spectra->SpecPoints[p] = {0.1 * double(p) + 0.03, 0.9 - 0.07 * double(p * p % 7)};
    TSpectroscopyForm *form = openSpectra(std::move(spectra));
    ASSERT_TRUE(form);
    EXPECT_FALSE(form->MapPicture);
    form->CursorButton->click();
    EXPECT_TRUE(form->Button1->isHidden());
    EXPECT_EQ(form->Image1->bitmap().size(), QSize(64, 64));
    form->close();
}

TEST_F(SpectroscopyFormTest, ALoadedSpectroscopyTableGivesTheMapOfItsGrid)
{
    // 3 rows of 4 points over a 100 x 90 nm scan, measured row by row from the top left; 5
    // samples at bias 0..4 V; sample s of point p is 10 p + s.
    QByteArray table = "Bias\tTime\tZ";
    QByteArray ys = "V\ts\tnm";
    for (int p = 0; p < 12; ++p) {
        table += "\t" + QByteArray::number(-37.5 + 25 * (p % 4));
        ys += "\t" + QByteArray::number(30 - 30 * (p / 4));
    }
    table += "\r\n" + ys + "\r\n";
    for (int s = 0; s < 5; ++s) {
        table += QByteArray::number(s) + "\t" + QByteArray::number(0.1 * s) + "\t0";
        for (int p = 0; p < 12; ++p)
            table += "\t" + QByteArray::number(10 * p + s);
        table += "\r\n";
    }
    HeaderSpec header;
    header.xRange = "100";
    header.yRange = "90";
    header.xCenter = "0";
    header.yCenter = "0";
    header.angle = "0";
    header.blocks = {{"points.dat", "Current", "", "nA", ""}};
    QuelnorFolder folder;
    folder.write("points.dat", table);
    mainForm().OpenStartParameter({folder.write("points.txt", newLayoutHeader(header))});
    ASSERT_EQ(mainForm().ChildCount, 1) << dialogs.texts().join('|').toStdString();
    window = Children[1];

    settingsFile().WriteFloat("Spect", "RedCursorCenter", 2);
    settingsFile().WriteFloat("Spect", "RedCursorHalfWidth", 1.5);
    runCommand("SpectroscopyItem");
    TSpectroscopyForm *form = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<TSpectroscopyForm *>(widget))
            form = candidate;
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->MapPicture);
    EXPECT_EQ(form->MapPicture->XPixel, 4);
    EXPECT_EQ(form->MapPicture->YPixel, 3);
    // Samples 1, 2 and 3 lie inside (0.5, 3.5): the mean is 10 p + 2; point 0 at the top left.
    form->CursorButton->click();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_DOUBLE_EQ(form->MapPicture->Rows[2 - i][j], 10 * (i * 4 + j) + 2);
    // The point picked under the mouse is the one at that place of the scan.
    const QPointF lowerRight = form->Image1->pointPosition({0.875, 1.0 / 6});
    form->Image1MouseDown(int(lowerRight.x()), int(lowerRight.y()), Qt::LeftButton);
    form->Image1MouseUp();
    EXPECT_EQ(form->SelectedPoint, 11);
    EXPECT_EQ(form->Series1->points().value(4).y(), 114);
    form->close();
}

TEST_F(SpectroscopyFormTest, APictureWithoutSpectraIsRefused)
{
    // The tool button runs the command whatever the menu item's state.
    TestImage image;
    image.channels = {"Topo"};
    ASSERT_TRUE(openImage(image));
    EXPECT_EQ(registry().run("SpectroscopyItem"), nullptr);
    EXPECT_EQ(dialogs.texts(), QStringList {"The current picture holds no spectra."});
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TSpectroscopyForm *>(widget), nullptr);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(settingsFile().SectionExists("Spect"));
}
