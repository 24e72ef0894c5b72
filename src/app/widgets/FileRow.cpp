/*
 * Builds a row of a path field and a button that opens the save panel; a name chosen there passes
 * through the caller's completion, goes into the field and is announced as an edit. The raw name
 * the panel returned is remembered, so mayReplace does not ask again about the file the panel
 * already asked about.
 */
#include "app/widgets/FileRow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

FileRow::FileRow(const QString &path, QWidget *parent) : QWidget(parent)
{
    field = new QLineEdit(QDir::toNativeSeparators(path));
    // About forty average characters of the row's font wide.
    field->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
    chooseButton = new QPushButton(tr("Choose…"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(field, 1);
    row->addWidget(chooseButton);
    setFocusProxy(field);

    connect(chooseButton, &QPushButton::clicked, this, &FileRow::choosePath);
    connect(field, &QLineEdit::textEdited, this, &FileRow::pathEdited);
}

QString FileRow::path() const
{
    return QDir::fromNativeSeparators(field->text().trimmed());
}

void FileRow::setPath(const QString &path)
{
    field->setText(QDir::toNativeSeparators(path));
}

void FileRow::setPanelFilters(const QStringList &filters, std::function<int()> selected)
{
    filters_ = filters;
    selectedFilter_ = std::move(selected);
}

void FileRow::setChosenNameCompletion(std::function<QString(const QString &, int)> complete)
{
    completeChosen_ = std::move(complete);
}

void FileRow::choosePath()
{
    // With no selector the first filter is used; QStringList::value gives an empty string for an
    // index out of range.
    QString filter = filters_.value(selectedFilter_ ? selectedFilter_() : 0);
    QString chosen = QFileDialog::getSaveFileName(this, window()->windowTitle(), path(), filters_.join(";;"), &filter);
    if (chosen.isEmpty())
        return;
    // The panel asked about the name it returned, not about one completed.
    confirmedPath_ = chosen;
    if (completeChosen_)
        chosen = completeChosen_(chosen, std::max<qsizetype>(0, filters_.indexOf(filter)));
    setPath(chosen);
    // setText emits no textEdited, so the change is announced here.
    emit pathEdited();
}

bool FileRow::mayReplace(const QStringList &paths)
{
    QStringList existing;
    for (const QString &path : paths)
        if (path != confirmedPath_ && QFileInfo(path).isFile())
            existing << QFileInfo(path).fileName();
    if (existing.isEmpty())
        return true;
    QString question;
    if (existing.size() == 1) {
        question = tr("%1 already exists. Replace it?").arg(existing.first());
    } else {
        // "a and b", "a, b and c".
        const QString last = existing.takeLast();
        // E.g. a.png, b.png and c.png existing: takeLast leaves a.png and b.png, giving "a.png,
        // b.png and c.png".
        question = tr("%1 already exist. Replace them?").arg(existing.join(tr(", ")) + tr(" and ") + last);
    }
    return QMessageBox::question(window(), window()->windowTitle(), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}
