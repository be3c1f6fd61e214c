// The channel-selection dialog of a Quelnor load: a check box per channel with remembered
// defaults, a preview of each channel, All / None / Load / Cancel.
#pragma once

#include "data/ChannelChooser.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <vector>

class IniFile;
class QCheckBox;
class QChartView;
class QLabel;
class QLineSeries;
class QPushButton;
class QScrollArea;
class QWidget;
class TLoadState;

// The key under which the choice for a check-box caption is remembered in [DefaultChecked]. A
// caption is free text from a header file: characters that would end the key or start a section
// or comment line are written as %XX, so the file stays readable; plain captions are kept as
// they are, without blanks at either end.
QString defaultCheckedKey(const QString &caption);

class TAskForm2 : public QDialog, public ChannelChooser
{
    Q_OBJECT

public:
    // `settings` keeps the remembered choices ([DefaultChecked]); the dialog places itself below
    // and right of `parent`'s top-left corner.
    explicit TAskForm2(IniFile &settings, QWidget *parent = nullptr);
    ~TAskForm2() override;

    // Shows the dialog for the offered subfiles of `state` and returns the chosen numbers.
    std::vector<int> chooseChannels(TLoadState &state) override;

    // Builds the check boxes and previews without showing the dialog (chooseChannels does this
    // first; tests call it to look at the dialog before it runs).
    void buildChannelList(TLoadState &state);
    // Remembers the boxes' states and returns the chosen subfile numbers.
    std::vector<int> takeChoice();

    // One preview per subfile (entry k - 1 belongs to box k), made from the data file's path.
    void MakePreview(TLoadState &state, const QString &fileName);

    // Size of every preview entry.
    static constexpr int PreviewSize = 211;

    QPushButton *BitBtn1 = nullptr; // "All"
    QPushButton *BitBtn2 = nullptr; // "None"
    QWidget *CheckGroup = nullptr;
    QPushButton *LoadButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QLabel *Image1 = nullptr;
    QChartView *Chart1 = nullptr;
    QLineSeries *Chart1LineSeries1 = nullptr;
    std::vector<QImage> ImageList1;
    std::vector<QCheckBox *> ChannelCheckBoxes; // index 0 is never used

    void BitBtn1Click();
    void BitBtn2Click();
    void LoadButtonClick();
    void CancelButtonClick();

signals:
    // "Load" was pressed (the main window updates its menus on it).
    void loadPressed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setCaption(const TLoadState &state);
    // The box of subfile k, whose data file was found at `dataPath` (empty when none was).
    QCheckBox *addChannelBox(const TLoadState &state, int k, const QString &dataPath);
    void fitToChannelCount(int boxCount);
    void showPreview(int index);
    bool previewFromPicture(const QString &path, bool keepAspect);
    bool previewFromData(TLoadState &state, const QString &fileName, bool isInt);
    bool previewFromTable(TLoadState &state, const QString &fileName);

    IniFile &settings_;
    QScrollArea *checkScroll_ = nullptr;
    QImage pendingPreview_;
};
