#pragma once

#include "core/models/page.h"
#include "core/stores/store_instance.h"

#include <QCoroTask>
#include <QObject>

// The selected site's detail, kept only in the settings store under
// "selected_page_detail_data".
class PageStore : public QObject, public StoreInstance<PageStore> {
    Q_OBJECT

public:
    // Checks that the stored detail can be read; one that cannot is reported on the console.
    QCoro::Task<void> init();
    QCoro::Task<void> setPageDetail(Page page);
    QCoro::Task<void> clear();

signals:
    void changed();
};
