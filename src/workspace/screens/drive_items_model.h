#pragma once

#include "drive/webdav_item.h"
#include "workspace/drive_browser_rules.h"

#include <QAbstractListModel>
#include <QList>

// The rows of the Drive tab: the entries of one folder in display order, with what each row
// shows worked out once when the listing arrives.
class DriveItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // What stands at the right end of a row.
    enum class Trailing { chevron, menu, none };
    struct Row {
        WebDAVItem item;
        DriveIcon icon;
        bool readOnly = false;
        Trailing trailing = Trailing::none;
    };

    using QAbstractListModel::QAbstractListModel;

    // `sorted` in display order; `folderLabel` is the second line of a folder's row.
    void setItems(const QList<WebDAVItem>& sorted, const QString& folderLabel);
    const Row& row(int index) const { return _rows.at(index); }
    // The second line of a row: the folder label, or the date and size of a file. Worked out
    // when the row is first shown, so that a large folder appears without waiting for it.
    QString subtitle(int index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<Row> _rows;
    mutable QList<QString> _subtitles;
    QString _folderLabel;
    QDateTime _now;
};
