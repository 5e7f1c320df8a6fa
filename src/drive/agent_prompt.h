#pragma once

#include <QMap>
#include <QString>
#include <optional>

// The named arguments of AgentPrompt::build; none unless given.
struct AgentPromptOptions {
    std::optional<QString> localPath = std::nullopt;
    std::optional<QString> token = std::nullopt;
};

// The instructions text that the user pastes into an outside AI coding agent, in nine
// languages and two forms: over WebDAV, or on the locally mounted drive.
class AgentPrompt {
public:
    // Each table maps a two-letter language code to its text; "en" is the fallback.
    using Table = QMap<QString, QString>;

    static const Table TEMPLATE;       // the whole text with placeholders
    static const Table LOCAL_SECTION;  // section 1 for a mounted drive, with "{localPath}"
    static const Table MISSING;        // in place of a token the system does not hold
    static const Table TOKEN_NOTE;     // the warning after a shown token
    static const Table HASH_ONLY_NOTE; // the explanation when no token is shown

    using Options = AgentPromptOptions;

    // Pure: reads nothing but its arguments and the tables. An empty `path` becomes
    // "sites/" + username + "/"; an empty `site` is replaced by `username`.
    static QString build(const QString& site, const QString& lang, const QString& path,
                         const QString& title, const QString& username,
                         const Options& options = {});
};
