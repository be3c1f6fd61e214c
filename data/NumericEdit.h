// The number edit shared by dialogs and tools: silver while typed in, white once Enter accepted
// its value, red when the text is no number.
#pragma once

#include <QLineEdit>

class NumericEdit : public QLineEdit
{
    Q_OBJECT

public:
    enum class State { Accepted, Typing, Invalid };

    explicit NumericEdit(QWidget *parent = nullptr);
    NumericEdit(const QString &text, QWidget *parent = nullptr);

    // Kept explicitly: the colour shows the state, it is never read back from it.
    State state() const { return state_; }
    void setState(State state);

    // Whether typing turns the edit silver (the default). An edit whose text is only read when
    // its owner acts, with no Enter to accept it, knows just Accepted and Invalid.
    void setMarksTyping(bool marks) { marksTyping_ = marks; }

    // A number the owner attaches (the tag of the original controls).
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    static QColor colorOf(State state);

signals:
    // Enter or Return was pressed; the key is swallowed and the owner decides the state.
    void enterPressed();
    // Any other key was pressed (the edit has turned silver already).
    void keyTyped(int key);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    State state_ = State::Accepted;
    bool marksTyping_ = true;
    int tag_ = 0;
};
