// The movie maker window: captures every frame of an image window's current channel as that
// window draws it, holds up to four columns of frames (further image windows are dropped onto the
// list), lets the user reorder and delete frames, and writes an uncompressed AVI movie of the
// columns side by side, previews it, or saves the shown column as a series list.
#pragma once

#include "shell/Childwin.h"
#include "shell/ToolContext.h"
#include "shell/ToolWindow.h"
#include "views/MovieFrames.h"

#include <QImage>
#include <QPointer>
#include <array>
#include <optional>
#include <vector>

class AviPlayerWidget;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabBar;
class ToolRegistry;

// One frame of a column: the data file it came from and its picture.
struct MovieFrameEntry
{
    QString text;
    QImage bitmap;
};

class TCreateAviForm : public ToolWindow
{
    Q_OBJECT

public:
    // Owned by the context's image window.
    explicit TCreateAviForm(const ToolContext &context);
    ~TCreateAviForm() override;

    // What the window reaches of the program (image windows dropped on the list, their count).
    const ToolContext &context() const { return context_; }

    // Captures every frame of `source`'s current channel into column 0 and sets the window up.
    // False when the capture was stopped (Cancel, or the source or this window closed).
    bool FormCreate(TMDIChild *source);

    // Handlers under the names of the window's events.
    void PictureListBoxClick();
    void dropImageWindow(TMDIChild *window);  // an image window dropped on the list
    void moveFrame(int from, int to);         // the list's own entry dropped elsewhere
    void PictureListBoxKeyDown(int key);
    void RateEditChange();
    void VertPictEditChange();
    void ShowTimeCBClick();
    void PageControl1PageChanged(int index);
    void SaveListButtonClick();
    void SaveButtonClick();
    void TestButtonClick();
    void LayoutControls();

    // What the window holds.
    const std::vector<MovieFrameEntry> &column(int index) const;
    int columnCount() const { return ColumnCount; }
    int rate() const { return Rate; }
    int shownColumn() const;
    QString aviFileName() const { return AviFileName; }
    // The player of the movie written last; null when there is none.
    AviPlayerWidget *previewWindow() const;

    // Controls, each with its name as objectName.
    QListWidget *PictureListBox = nullptr;
    QLabel *Image1 = nullptr;
    QTabBar *PageControl1 = nullptr;
    QLineEdit *RateEdit = nullptr;
    QLineEdit *VertPictEdit = nullptr;
    std::array<QLineEdit *, MaxMovieColumns> TitelEdits {};
    std::array<QLabel *, 7> Labels {}; // Label1 .. Label7
    QCheckBox *ShowTimeCB = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *TestButton = nullptr;
    QPushButton *SaveListButton = nullptr;
    QPushButton *CancelButton = nullptr;
    AviPlayerWidget *PreviewImagesPanel = nullptr;
    QWidget *PreviewAviPanel = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    ToolContext context_;
    void buildControls();
    void readSettings();
    std::optional<std::vector<MovieFrameEntry>> captureFrames(TMDIChild *window,
                                                              const QString &statusText);
    void fillList(int column);
    void selectEntry(int row);
    void SetColumnCount();
    void ShowTitleEdits();
    void closePreviewWindow();
    QStringList readTitles();
    MovieRequest movieRequest(const QStringList &titles) const;
    void openPreview();
    void putBack(QLineEdit *edit, int value);
    int controlsRight() const;

    std::array<std::vector<MovieFrameEntry>, MaxMovieColumns> ColumnLists;
    std::array<QString, MaxMovieColumns> ColumnFirstFiles;
    int ColumnCount = 1;
    int Rate = 10;
    QString AviFileName;
    QPointer<AviPlayerWidget> PreviewWindow;
    bool mixedSource_ = false;
    bool layingOut_ = false;
};

void registerCreateAviTool(ToolRegistry &registry);
