/*
 * Reads the storage plan from decoded JSON. Each field overwrites its default only when RecordRead
 * yields a value for its key, so a partial answer keeps the other default.
 */
#include "workspace/drovi_plan.h"

#include "core/json.h"
#include "core/models/record_read.h"

DroviPlan DroviPlan::fromJson(const QCborValue& json) {
    DroviPlan plan;
    if (const auto text = RecordRead::textOf(Json::field(json, QStringLiteral("plan")))) {
        plan.plan = *text;
    }
    if (const auto bytes =
            RecordRead::wholeFrom(Json::field(json, QStringLiteral("storage_bytes")))) {
        plan.storageBytes = *bytes;
    }
    return plan;
}
