#include "platform/OpenPanel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// The filter only hides other files from the list; a name typed into the
// panel's field passes it by, so the choice is checked when it is made.
class PictureOpenPanel : public QFileDialog {
public:
    explicit PictureOpenPanel(QWidget *parent)
        : QFileDialog(parent, tr("Open a Picture"), QString(), tr("Pictures (*.jpg *.png *.tga)"))
    {
        setFileMode(QFileDialog::ExistingFile);
        setAcceptMode(QFileDialog::AcceptOpen);
        // The check below needs the panel's own accept step.
        setOption(QFileDialog::DontUseNativeDialog);
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.first());
            if (!file.isDir() && !hasPictureExtension(file.fileName())) {
                QMessageBox::warning(this, windowTitle(),
                                     tr("%1: not a JPEG, PNG or TGA picture").arg(file.fileName()));
                return;
            }
        }
        QFileDialog::accept();
    }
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
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().first();
}
