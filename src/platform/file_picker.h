#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <optional>

class QWidget;

// One file the user chose on the computer: its name, its content when the dialog could deliver
// it, and its path.
struct PickedFile {
    QString name;
    std::optional<QByteArray> bytes;
    QString path;
};

// The platform's native file-open dialog for one file of any type, shown over the window of
// `context`. Gives none when the user cancels.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(QWidget* context) = 0;
};
