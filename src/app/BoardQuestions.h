#pragma once

#include <QString>

class QWidget;

// What the export commands ask and say in their message boxes.

// A reason in plain words as a sentence: capitalised, with a full stop.
QString asSentence(const QString &reason);

// Asks whether to lower the board's bottom to keep the floor under a relief
// that would cut too far into it (why: the reason in plain words). True when
// the user chose to lower it.
bool askToLowerTheBottom(QWidget *parent, const QString &title, const QString &why);
