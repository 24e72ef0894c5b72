#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

// The file row of a dialog that writes files: a field with the path and a
// "Choose…" button opening the save panel. Paths go in and out with '/'
// separators and are shown in the platform's own.
class FileRow : public QWidget {
    Q_OBJECT
public:
    explicit FileRow(const QString &path, QWidget *parent = nullptr);

    QString path() const; // trimmed
    void setPath(const QString &path);

    // The save panel's filters, and which one it opens on.
    void setPanelFilters(const QStringList &filters, std::function<int()> selected);
    // Completes a name chosen in the panel (an extension left off), given
    // the index of the filter it was chosen under.
    void setChosenNameCompletion(std::function<QString(const QString &, int)> complete);

    // Asks once about those of paths that exist as files, naming each,
    // unless the save panel has already asked about that one. True when
    // nothing would be replaced or the user agreed.
    bool mayReplace(const QStringList &paths);

    QLineEdit *field = nullptr;
    QPushButton *chooseButton = nullptr;

signals:
    // The path was typed or chosen in the panel.
    void pathEdited();

private:
    void choosePath();

    QStringList filters_;
    std::function<int()> selectedFilter_;
    std::function<QString(const QString &, int)> completeChosen_;
    QString confirmedPath_; // chosen in the save panel, which asked about replacing it
};
