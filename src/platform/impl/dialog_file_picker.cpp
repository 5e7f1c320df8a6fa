#include "platform/impl/dialog_file_picker.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

QCoro::Task<std::optional<PickedFile>> DialogFilePicker::pickFile(QWidget* context) {
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setObjectName(QStringLiteral("filePickerDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty()) {
        co_return std::nullopt;
    }
    const QString path = dialog->selectedFiles().constFirst();
    co_return PickedFile{QFileInfo(path).fileName(), std::nullopt, path};
}
