#pragma once

#include <QString>

// The platform's default WebDAV endpoint, which the agent instructions and the connect tab give.
// A build setting; for the local stand-in platform the environment variable
// QUELTA_WEBDAV_ENDPOINT may replace it, as QUELTA_API_BASE replaces the backend's address.
namespace WebdavEndpoint {
// The build setting.
QString builtIn();
// The replacement when the environment gives a safe one (https, or plain HTTP to a loopback
// host), else the build setting; always ending in "/".
QString current();
} // namespace WebdavEndpoint
