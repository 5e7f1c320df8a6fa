/*
 * Names the valid temporary folder in the leftover records from construction until destruction.
 */
#include "support/tracked_temp_dir.h"

#include "support/test_leftovers.h"

TrackedTempDir::TrackedTempDir() {
    if (isValid()) {
        TestLeftovers::noteFolder(path());
    }
}

TrackedTempDir::~TrackedTempDir() {
    if (isValid()) {
        TestLeftovers::forgetFolder(path());
    }
}
