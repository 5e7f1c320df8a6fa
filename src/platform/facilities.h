#pragma once

// Registers the platform's real facilities in the registry, in the program's fixed order.
// `dataDir` is the program's per-user folder (settings file).
class QString;
namespace PlatformFacilities {
void registerAll(const QString& dataDir);
}
