// The number edit shared by dialogs and tools: silver while typed in, white once Enter accepted
// its value, red when the text is no number.
#include "data/NumericEdit.h"

#include <QKeyEvent>

NumericEdit::NumericEdit(QWidget *parent) : QLineEdit(parent)
{
    setState(State::Accepted);
}

NumericEdit::NumericEdit(const QString &text, QWidget *parent) : QLineEdit(text, parent)
{
    setState(State::Accepted);
}

QColor NumericEdit::colorOf(State state)
{
    switch (state) {
    case State::Typing:
        return QColor(0xC0, 0xC0, 0xC0);
    case State::Invalid:
        return QColor(0xFF, 0x00, 0x00);
    case State::Accepted:
        break;
    }
    return QColor(0xFF, 0xFF, 0xFF);
}

void NumericEdit::setState(State state)
{
    state_ = state;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, colorOf(state));
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

void NumericEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        emit enterPressed();
        return;
    }
    if (marksTyping_)
        setState(State::Typing);
    QLineEdit::keyPressEvent(event);
    emit keyTyped(event->key());
}
