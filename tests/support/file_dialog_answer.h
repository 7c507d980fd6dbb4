#pragma once

// Answers the modal file dialogs that pages open through QFileDialog's static functions.
// Header only: it needs Qt Widgets, which the tests that include it link themselves.

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

// Answers the next modal file dialog (within about 10 s): selects `path` and accepts; an
// empty path cancels.
inline void answerFileDialog(const QString &path, int tries = 1000)
{
    QTimer::singleShot(tries == 1000 ? 0 : 10, [path, tries] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            if (tries > 0)
                answerFileDialog(path, tries - 1);
            return;
        }
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(QFileInfo(path).absolutePath());
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept(); // QFileDialog::accept, through the public base
    });
}
