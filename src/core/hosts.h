#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// The backend's two hosts. Their names are build settings; for tests and the local stand-in
// platform the environment variables QUELTA_API_BASE and QUELTA_PROFILE_BASE may replace the
// base address (scheme, host and port), for example "http://127.0.0.1:8080"; plain HTTP only to
// a loopback host.
namespace Hosts {
QString apiHostName();
QString profileHostName();

// The base address: "https://" and the host, or the environment's replacement.
QUrl apiBase();
QUrl profileBase();

// The variables whose replacement is refused.
QStringList refusedReplacements();

// `path` (beginning with "/") on the base address.
QUrl apiUrl(const QString& path);
QUrl profileUrl(const QString& path);
} // namespace Hosts
