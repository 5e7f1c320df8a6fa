#pragma once

#include "core/stores/store_instance.h"
#include <QCoroTask>

// The chosen industry sector ("selected_industry_sector"); read at start-up, used no further.
class IndustryService : public StoreInstance<IndustryService> {
public:
    // Fails when the stored value is not a whole number.
    QCoro::Task<void> init();
};
