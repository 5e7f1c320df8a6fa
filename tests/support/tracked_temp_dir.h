#pragma once

#include <QTemporaryDir>

// A temporary folder named in this build's record of test leftovers for as long as it exists,
// so that a killed test program leaves no mount, process or credential in it.
class TrackedTempDir : public QTemporaryDir {
public:
    TrackedTempDir();
    ~TrackedTempDir();
    TrackedTempDir(const TrackedTempDir&) = delete;
    TrackedTempDir& operator=(const TrackedTempDir&) = delete;
};
