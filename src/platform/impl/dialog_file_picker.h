#pragma once

#include "platform/file_picker.h"

// The toolkit's file dialog, opened without a nested event loop. It gives the path only, so
// that large files are read as they are sent. The dialog is the platform's own where the
// toolkit has one: the common file dialog on Windows, the desktop portal's chooser on Linux
// when the portal platform theme is in force, else the toolkit's dialog.
class DialogFilePicker : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickFile(QWidget* context) override;
};
