// The tool window "Arithmetic": combines the pictures of two image windows pixel by pixel and
// appends the result to the left operand's window as the channel "Calculus".
#pragma once

#include "processing/Arithmetic.h"
#include "shell/ToolContext.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

class NumericEdit;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollBar;
class TMDIChild;
class TSXMPicture;
class ToolRegistry;

// One of the three pictures of the tool: the rendered bitmap stretched to the control. The two
// operand views take a picture dragged from an image window.
class TArithImage : public QWidget
{
    Q_OBJECT

public:
    // `context` finds the image window whose picture is dropped; without drops it is not asked.
    TArithImage(const ToolContext &context, bool acceptsDrops, QWidget *parent = nullptr);
    void setBitmap(const QImage &bitmap);
    void clearBitmap();
    const QImage &shown() const { return shown_; }

signals:
    // An image window's picture was dropped here.
    void windowDropped(TMDIChild *window);

protected:
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    ToolContext context_;
    QImage shown_; // the bitmap scaled once to the control's size
};

class TArithForm : public QWidget
{
    Q_OBJECT

public:
    // Owned by the main window, not by an image window: its operands may come from any window.
    explicit TArithForm(const ToolContext &context);
    ~TArithForm() override;

    // Controls, each with its name as objectName.
    TArithImage *Image1 = nullptr;
    TArithImage *Image2 = nullptr;
    TArithImage *Image3 = nullptr;
    QComboBox *OpComboBox = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label5 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    NumericEdit *POffsetEdit = nullptr;
    QLabel *Label11 = nullptr;
    NumericEdit *MultEdit = nullptr;
    QScrollBar *ScrollBar1 = nullptr;
    QLabel *UnitLabel = nullptr;
    QPushButton *UseButton = nullptr;

    // Private copies of the operands and the last result.
    std::unique_ptr<TSXMPicture> ResultPicture;
    std::unique_ptr<TSXMPicture> LeftPicture;
    std::unique_ptr<TSXMPicture> RightPicture;
    // Receives the result; null once that window is closed.
    QPointer<TMDIChild> LeftChild;
    double PhiOffset = 0;
    double Multiplier = 1;
    QString OpText;
    bool ScrollBarUpdating = false;

    // Loads the current picture of an image window as the left / right operand and recalculates
    // when the other operand holds data.
    void LoadLeftOperand(TMDIChild *Child);
    void LoadRightOperand(TMDIChild *Child);
    void CalculateArithmetic();
    void CenterMultiplierScrollBar();

    void FormShow();
    void FormActivate();
    void OpComboBoxChange();
    void POffsetEditKeyPress();
    void MultEditKeyPress();
    void ScrollBar1Change(int position);
    void ScrollBar1Scroll();
    void Image1DragDrop(TMDIChild *window);
    void Image2DragDrop(TMDIChild *window);
    void UseButtonClick();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void FormCreate();
    void buildControls();
    // Visibility of the phase offset and factor controls for OpText (re-reads the offset and
    // resets the factor as choosing the operation does).
    void applyOperationControls();
    ArithParams params() const;
    // Copies the current picture of `child` into `copy` and shows it; false without one.
    bool loadOperand(TMDIChild *child, TSXMPicture &copy, TArithImage *view, QLabel *name,
                     QLabel *minimum, QLabel *maximum);

    ToolContext context_;
    bool shownOnce_ = false;
    bool calculating_ = false;
};

// Adds the Arithmetic command (menu Multidata > Arithmetic and its tool button).
void registerArithmeticTool(ToolRegistry &registry);
