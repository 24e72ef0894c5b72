/*
 * Wording for the board commands' message boxes: a reason becomes a sentence, and a modal warning
 * box asks whether to lower the board's bottom under a relief that would cut too far, returning
 * the user's choice.
 */
#include "app/BoardQuestions.h"

#include "solid/BoardSolid.h"

#include <QMessageBox>
#include <QPushButton>

QString asSentence(const QString &reason)
{
    // An empty reason stays empty rather than becoming a lone full stop.
    if (reason.isEmpty())
        return reason;
    // For example "relief too deep" becomes "Relief too deep.".
    return reason.left(1).toUpper() + reason.mid(1) + QLatin1Char('.');
}

bool askToLowerTheBottom(QWidget *parent, const QString &title, const QString &why)
{
    QMessageBox box(QMessageBox::Warning, title, QObject::tr("The relief would cut too far into the board."),
                    QMessageBox::NoButton, parent);
    // The reason comes first, then the floor the lowering keeps, from minimumFloorMillimetres.
    box.setInformativeText(asSentence(why) + QLatin1Char(' ') +
                           QObject::tr("Lowering the bottom leaves a floor of %1 mm under the relief's lowest point; "
                                       "the board becomes thicker.")
                               .arg(minimumFloorMillimetres));
    QPushButton *lower = box.addButton(QObject::tr("Lower the Bottom"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Enter chooses lowering.
    box.setDefaultButton(lower);
    box.exec();
    // Cancel, Escape or closing the box leaves clickedButton different from `lower`, so all of
    // them count as no.
    return box.clickedButton() == lower;
}
