#pragma once

#include "core/models/page.h"

#include <QWidget>
#include <functional>

class QPushButton;

// The content of a mounted site's bottom sheet: the site with its "Mounted" badge and the five
// actions. Each action closes the sheet first and then runs its operation.
class MountedSiteSheet : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> copyAgentPrompt;
        std::function<void()> openFolder;
        std::function<void()> exploreInApp;
        std::function<void()> copyLocalPath;
        std::function<void()> unmount;
    };

    MountedSiteSheet(const Page& page, const std::function<QString(const QString&)>& translate,
                     Actions actions);
};
