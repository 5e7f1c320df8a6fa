#include "platform/impl/dialog_file_picker.h"

#include "core/completer.h"

#include <QFileDialog>
#include <QFileInfo>

QCoro::Task<std::optional<PickedFile>> DialogFilePicker::pickFile(QWidget* context) {
    auto* dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    // The choice is read as the dialog finishes: it deletes itself on closing, before a resume
    // from the event loop could ask it. A dialog gone with its window counts as cancelled.
    Completer<std::optional<QString>> chosen;
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, chosen](int result) mutable {
        const QStringList files = dialog->selectedFiles();
        chosen.complete(result == QDialog::Accepted && !files.isEmpty()
                            ? std::optional<QString>(files.constFirst())
                            : std::nullopt);
    });
    QObject::connect(dialog, &QObject::destroyed,
                     [chosen]() mutable { chosen.complete(std::nullopt); });
    dialog->open();
    const std::optional<QString> path = co_await chosen.wait();
    if (!path) {
        co_return std::nullopt;
    }
    co_return PickedFile{QFileInfo(*path).fileName(), std::nullopt, *path};
}
