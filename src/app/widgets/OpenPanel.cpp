#include "app/widgets/OpenPanel.h"

#include "system/FileNames.h"
#include "system/RegularFile.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>

namespace {

// The filter only hides other files from the list; a name typed into the
// panel's field passes it by, so the choice is checked when it is made.
//
// The toolkit's file list leaves out every name that is no UTF-8, so such
// pictures in the folder shown are listed below it, with U+FFFD for their
// odd bytes, and open with a double click (or Return).
class PictureOpenPanel : public QFileDialog {
public:
    explicit PictureOpenPanel(QWidget *parent)
        : QFileDialog(parent, tr("Open a Picture"), QString(), tr("Pictures (*.jpg *.png *.tga)"))
    {
        setFileMode(QFileDialog::ExistingFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        // The check and the list below need the panel's own widgets.
        setOption(QFileDialog::DontUseNativeDialog);

        unlistedLabel_ = new QLabel(tr("Pictures the list above cannot show (their names are not UTF-8):"), this);
        unlistedLabel_->setWordWrap(true); // a narrow panel stays narrow
        unlisted_ = new QListWidget(this);
        unlisted_->setObjectName(QStringLiteral("picturesNamedInOtherBytes"));
        unlisted_->setMaximumHeight(4 * fontMetrics().height() + 8);
        if (auto *grid = qobject_cast<QGridLayout *>(layout())) {
            grid->addWidget(unlistedLabel_, grid->rowCount(), 0, 1, grid->columnCount());
            grid->addWidget(unlisted_, grid->rowCount(), 0, 1, grid->columnCount());
        }
        connect(unlisted_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
            chosenPath = item->data(Qt::UserRole).toString();
            QDialog::accept();
        });
        if (auto *model = findChild<QFileSystemModel *>())
            connect(model, &QFileSystemModel::rootPathChanged, this, [this] { listUnlistedPictures(); });
        listUnlistedPictures();
    }

    // The path on disk of the accepted choice.
    QString chosenPath;

    void accept() override
    {
        // Return in the list above also reaches the panel's default button.
        if (!isVisible())
            return;
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.first());
            if (!file.isDir() && !hasPictureExtension(file.fileName())) {
                QMessageBox::warning(this, windowTitle(),
                                     tr("%1: not a JPEG, PNG or TGA picture").arg(file.fileName()));
                return;
            }
            chosenPath = chosen.first();
        }
        QFileDialog::accept();
    }

private:
    void listUnlistedPictures()
    {
        unlisted_->clear();
        for (const QString &path : entriesNamedInOtherBytes(directory().absolutePath())) {
            const QString shown = shownFileName(path);
            if (!hasPictureExtension(shown) || !isRegularFile(path))
                continue;
            auto *item = new QListWidgetItem(shown, unlisted_);
            item->setData(Qt::UserRole, path);
        }
        unlistedLabel_->setVisible(unlisted_->count() > 0);
        unlisted_->setVisible(unlisted_->count() > 0);
    }

    QLabel *unlistedLabel_;
    QListWidget *unlisted_;
};

} // namespace

bool hasPictureExtension(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("png") || suffix == QLatin1String("tga");
}

QString runPictureOpenPanel(QWidget *parent)
{
    PictureOpenPanel panel(parent);
    if (panel.exec() != QDialog::Accepted)
        return QString();
    return panel.chosenPath;
}
