#pragma once

#include <QTest>
#include <QtGlobal>

// A case that needs a part of the machine (FUSE, a session bus, a folder for screenshots) skips
// without it on a developer's machine; where CI is set, the part is required and its absence
// fails the case, so that a run cannot pass by skipping.
#define SKIP_OR_FAIL_WITHOUT(available, reason)                                                    \
    do {                                                                                           \
        if (!(available)) {                                                                        \
            if (qEnvironmentVariableIsSet("CI")) {                                                 \
                QFAIL("CI must have this: " reason);                                               \
            }                                                                                      \
            QSKIP(reason);                                                                         \
        }                                                                                          \
    } while (false)
