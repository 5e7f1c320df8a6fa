/*
 * Holds one folder's listing as ready-made rows for the Drive tab's list view. setItems replaces
 * every row in one model reset and decides each row's icon, read-only flag and trailing control up
 * front. The second line of each row is built only when subtitle is first asked for it, and then
 * cached. Every date is measured against the single instant recorded at reset.
 */
#include "workspace/screens/drive_items_model.h"

#include "drive/webdav_service.h"

void DriveItemsModel::setItems(const QList<WebDAVItem>& sorted, const QString& folderLabel) {
    beginResetModel();
    _rows.clear();
    _rows.reserve(sorted.size());
    // One null string per row: null marks a subtitle not yet built, so subtitle can tell it apart
    // from a built one.
    _subtitles = QList<QString>(sorted.size());
    _folderLabel = folderLabel;
    // Taken once per listing, so every row's date is worked out against the same moment.
    _now = QDateTime::currentDateTime();
    for (const WebDAVItem& item : sorted) {
        Row row;
        row.item = item;
        row.icon = DriveBrowserRules::iconFor(item);
        row.readOnly = WebDAVService::isReadOnlyPath(item.path);
        // Folders always get the chevron; files get the menu unless read-only, in which case
        // nothing stands at the end.
        if (item.isCollection) {
            row.trailing = Trailing::chevron;
        } else {
            row.trailing = row.readOnly ? Trailing::none : Trailing::menu;
        }
        _rows.append(std::move(row));
    }
    endResetModel();
}

QString DriveItemsModel::subtitle(int index) const {
    // Writes into the mutable cache from a const method; `index` must be a valid row, as there is
    // no bounds check here.
    QString& text = _subtitles[index];
    if (text.isNull()) {
        const WebDAVItem& item = _rows.at(index).item;
        text = item.isCollection
                   ? _folderLabel
                   : DriveBrowserRules::formatDate(item.modified, _now) + QStringLiteral(" · ") +
                         DriveBrowserRules::formatBytes(item.size);
    }
    return text;
}

int DriveItemsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

QVariant DriveItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) {
        return {};
    }
    const Row& row = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.item.name;
    case Qt::ToolTipRole:
        return row.item.path;
    default:
        return {};
    }
}
