/*
 * Runs a local imitation of the platform's backend. The constructor builds one demo account and
 * three sites, then load() lays over them what state.json kept from an earlier run, and routes()
 * registers the handlers on the fake backend. start() listens on the drives' host, writes each
 * site's sample files and documentation into its folder, and starts a WebDAV drive for each site
 * with a domain, routing it through the front. The handlers share the accounts, login keys and
 * sites, and the changes a later run must remember (accounts, keys, tokens, domains, ports) are
 * followed by save().
 */
#include "demo_platform.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrlQuery>

namespace {
QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
// Adds result "ok" to the given fields, overwriting any "result" already there; ok({{"pages",
// []}}) gives {"pages":[],"result":"ok"}.
FakeReply ok(QJsonObject object) {
    object.insert("result", "ok");
    return FakeReply::json(json(object));
}
// Failures carry result "ko" and their text in feedback, at FakeReply::json's default status; the
// handlers that need 401, 404 or 500 build their replies themselves.
FakeReply ko(const QString& feedback) {
    return FakeReply::json(json({{"result", "ko"}, {"feedback", feedback}}));
}
// Returns the first form field with that name, or an empty string, so a missing field and an empty
// one look the same to every caller.
QString formValue(const RecordedRequest& request, const QString& name) {
    for (const auto& [key, value] : request.form()) {
        if (key == name) {
            return value;
        }
    }
    return {};
}
} // namespace

DemoPlatform::DemoPlatform(QString dataDir) : _dataDir(std::move(dataDir)) {
    _username = QStringLiteral("demo");
    _password = secret(9); // a fresh one each run: nothing built in
    // Uid 1001 is the demo owner: load() and save() skip it, and the site and drive handlers grant
    // sites only to this uid.
    _accounts.append({1001, _username, QStringLiteral("demo@quelta.example"), _password});
    // Three roads: a site whose token this computer can still be given, one whose token the
    // backend keeps only as a hash (so the program asks for a new one), one with no domain.
    for (const auto& [id, title, slug, hashOnly, withDomain] :
         {std::tuple{"501", "Bottega Demo", "bottega-demo", false, true},
          std::tuple{"502", "Studio Demo", "studio-demo", true, true},
          std::tuple{"503", "Atelier Demo", "atelier-demo", false, false}}) {
        Site site;
        site.id = QString::fromLatin1(id);
        site.title = QString::fromUtf8(title);
        site.slug = QString::fromLatin1(slug);
        // The site without a domain gets an empty domain, which start(), webdav_access and
        // pageJson read as "no drive yet".
        if (withDomain) {
            site.domain = site.slug + QStringLiteral(".quelta.example");
        }
        // 18 random bytes give a 24-character base64url token.
        site.token = secret(18);
        site.tokenShown = hashOnly;
        // The folder is named by the domain at construction, or by the slug when there is none,
        // for example sites/bottega-demo.quelta.example; a later domain change keeps the same
        // folder.
        site.root = QDir(_dataDir).filePath(QStringLiteral("sites/") +
                                            (withDomain ? site.domain : site.slug));
        // std::map keeps the sites ordered by id text, so start() and mypages walk 501, 502, 503
        // in that order.
        _sites.emplace(site.id, std::move(site));
    }
    // load() only overlays saved fields onto sites that already exist, so it must follow the loop
    // above; routes() comes last, once the state is complete.
    load();
    routes();
}

namespace {
QString statePath(const QString& dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("state.json"));
}
} // namespace

void DemoPlatform::load() {
    QFile file(statePath(_dataDir));
    // Without a state file the constructor's defaults stand; unparsable JSON yields an empty
    // object, with the same effect.
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonObject state = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& value : state.value("accounts").toArray()) {
        const QJsonObject a = value.toObject();
        const qint64 uid = a.value("uid").toInteger();
        // Uids up to 1001 are skipped, so the demo owner keeps this run's fresh password.
        if (uid > 1001) {
            _accounts.append({uid, a.value("username").toString(), a.value("email").toString(),
                              a.value("password").toString()});
        }
    }
    const QJsonObject keys = state.value("login_keys").toObject();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        // Restoring the keys keeps a program signed in from an earlier run signed in.
        _loginKeys.insert(it.key(), it.value().toInteger());
    }
    // Zero when nothing was saved; start() passes the value to listen().
    _frontPort = static_cast<quint16>(state.value("drive_port").toInt());
    const QJsonObject sites = state.value("sites").toObject();
    for (auto& [id, site] : _sites) {
        const QJsonObject saved = sites.value(id).toObject();
        // A site missing from the file keeps its constructor defaults, fresh token included.
        if (saved.isEmpty()) {
            continue;
        }
        // Only sites that started with a domain take the saved one, so the domainless site keeps
        // an empty domain after a restart.
        if (!site.domain.isEmpty()) {
            site.domain = saved.value("domain").toString(site.domain);
        }
        site.token = saved.value("token").toString(site.token);
        site.tokenShown = saved.value("token_shown").toBool(site.tokenShown);
        // Zero when absent; startDrive hands it to the drive as its preferred port.
        site.port = static_cast<quint16>(saved.value("port").toInt());
    }
}

void DemoPlatform::save() const {
    QJsonArray accounts;
    for (const Account& a : _accounts) {
        if (a.uid > 1001) { // the demo owner gets a fresh password every run
            accounts.append(QJsonObject{{"uid", a.uid},
                                        {"username", a.username},
                                        {"email", a.email},
                                        {"password", a.password}});
        }
    }
    QJsonObject keys;
    for (auto it = _loginKeys.begin(); it != _loginKeys.end(); ++it) {
        keys.insert(it.key(), it.value());
    }
    QJsonObject sites;
    for (const auto& [id, site] : _sites) {
        sites.insert(id, QJsonObject{{"domain", site.domain},
                                     {"token", site.token},
                                     {"token_shown", site.tokenShown},
                                     {"port", site.port}});
    }
    // QSaveFile writes beside the file and replaces it only on commit(), so a failed write leaves
    // the previous state.json whole; the file holds passwords and tokens, hence owner-only
    // permissions.
    QSaveFile file(statePath(_dataDir));
    if (file.open(QIODevice::WriteOnly)) {
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QJsonDocument(QJsonObject{{"accounts", accounts},
                                             {"login_keys", keys},
                                             {"drive_port", _front.port()},
                                             {"sites", sites}})
                       .toJson());
        file.commit();
    }
}

// Fills whole 32-bit words from the system generator, then the leftover bytes one at a time: for
// 18 bytes, four words cover 16 and the loop adds 2. Base64url without padding turns 9, 18 and 24
// bytes into 12, 24 and 32 characters.
QString DemoPlatform::secret(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    for (int i = (bytes / 4) * 4; i < bytes; ++i) {
        raw[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return QString::fromLatin1(
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool DemoPlatform::start() {
    // Asks for the port saved by an earlier run, so the drives' address stays the same between
    // runs.
    if (!_front.listen(_frontPort)) {
        _error = QStringLiteral("the drives' host could not listen on 127.0.0.1");
        return false;
    }
    // Samples and docs are written before the drive starts, so the drive serves them from its
    // first request; the loop stops at the first drive that fails, leaving the sites after it
    // unstarted, with _error set by startDrive.
    for (auto& [id, site] : _sites) {
        QDir().mkpath(site.root);
        writeSamples(site.root, site);
        writeDocs(site.root);
        if (!site.domain.isEmpty() && !startDrive(site)) {
            return false;
        }
    }
    return true;
}

// The stand-in assistant: no model behind it, but every kind of answer the program must show,
// chosen by a word in the question ("help" lists them).
FakeReply DemoPlatform::chatReply(Site* s, const QString& message) {
    // Lower-casing lets the keywords match in any case. The checks run in order, so "help with the
    // limit" gets the refusal, and refusals and server errors never raise the count.
    const QString asked = message.toLower();
    if (!s) {
        return ko("Site not found");
    }
    if (asked.contains("limit")) {
        return ko("You have used all your questions for today. Try again tomorrow.");
    }
    if (asked.contains("server error")) {
        return FakeReply::json(json({{"result", "ko"}, {"feedback", "Internal error"}}), 500);
    }
    // The count lives only in memory and starts at zero each run; daily_limit is always reported
    // as 50 and nothing here enforces it.
    ++_questionsToday;
    // Reads a file of the site's folder as text, or gives null when it cannot be opened, which
    // then fills "before" in the proposals.
    const auto file = [&](const QString& name) -> QJsonValue {
        QFile f(QDir(s->root).filePath(name));
        return f.open(QIODevice::ReadOnly) ? QJsonValue(QString::fromUtf8(f.readAll()))
                                           : QJsonValue(QJsonValue::Null);
    };
    QJsonObject answer{{"used_today", _questionsToday}, {"daily_limit", 50}};
    // "help" wins over "long", which wins over "change" and "slow", when a question holds several
    // of them.
    if (asked.contains("help")) {
        answer.insert("reply",
                      "This is the local stand-in assistant. Ask with one of these words to see "
                      "each kind of answer: \"change\" (proposals of every action, with "
                      "warnings), \"long\" (a very long proposal), \"limit\" (a refusal), "
                      "\"server error\" (a failure at status 500), \"slow\" (a late answer).");
    } else if (asked.contains("long")) {
        QString page = "<!doctype html>\n<html>\n<body>\n";
        // Adds numbered paragraphs until the page reaches 6000 characters.
        for (int i = 1; page.size() < 6000; ++i) {
            page += QString("<p>Paragraph %1 of a long page, with a line long enough to scroll "
                            "sideways in the code block of the proposal card.</p>\n")
                        .arg(i);
        }
        answer.insert("reply", "Here is a long page.");
        answer.insert("proposals", QJsonArray{QJsonObject{{"path", "long.html"},
                                                          {"action", "create"},
                                                          {"reason", "A page longer than the "
                                                                     "card shows"},
                                                          {"after", page}}});
    } else if (asked.contains("change") || asked.contains("slow")) {
        const QJsonValue index = file("index.html");
        // If index.html was edited and no longer holds this exact paragraph, replace() changes
        // nothing and "after" equals "before".
        QString after = index.toString();
        after.replace("<p>Welcome to our site.</p>",
                      "<p>Welcome to our site.</p>\n<p>Open every day from 9 to 18.</p>");
        // An empty reply text, with the answer carried by the proposals and warnings.
        answer.insert("reply", QString());
        answer.insert(
            "proposals",
            QJsonArray{QJsonObject{{"path", "index.html"},
                                   {"action", "modify"},
                                   {"reason", "Adds the opening hours under the welcome"},
                                   {"before", index},
                                   {"after", after}},
                       QJsonObject{{"path", "hours.html"},
                                   {"action", "create"},
                                   {"reason", "A page of its own for the opening hours"},
                                   {"after", "<h1>Opening hours</h1>\n<p>Every day, 9 to "
                                             "18.</p>\n"}},
                       QJsonObject{{"path", "notes.md"},
                                   {"action", "delete"},
                                   {"reason", "The notes are done"},
                                   {"before", file("notes.md")}},
                       QJsonObject{{"path", "about.html"},
                                   {"action", "rename"},
                                   {"reason", "An action the program does not know yet"}}});
        answer.insert("warnings", QJsonArray{"hours.html is not linked from the menu yet",
                                             "Nothing is written: this is a preview"});
    } else {
        answer.insert("reply", "I received: \"" + message +
                                   "\". Ask \"help\" to see what this stand-in answers.");
    }
    // The answer sits under feedback, and ok() adds result "ok" beside it.
    FakeReply reply = ok({{"feedback", answer}});
    // "slow" gets the same proposals as "change", sent four seconds late.
    if (asked.contains("slow")) {
        reply.after(std::chrono::seconds(4));
    }
    return reply;
}

bool DemoPlatform::startDrive(Site& site) {
    site.drive.reset();
    _front.unroute(site.routed);
    site.drive = std::make_unique<WebDavServer>(site.domain, site.token, site.root);
    // Served below the same path as on the front, so that its hrefs are the front's.
    site.drive->extraArgs = {QStringLiteral("--baseurl"), DriveFront::basePath(site.domain)};
    // Reusing the port of an earlier run keeps the drive's address stable.
    site.drive->preferredPort = site.port;
    if (!site.drive->start()) {
        _error = site.drive->errorString();
        return false;
    }
    // Records the port actually taken, routes the domain to it and saves it for the next run.
    site.port = site.drive->port();
    site.routed = site.domain;
    _front.route(site.routed, site.port);
    save();
    return true;
}

void DemoPlatform::writeSamples(const QString& root, const Site& site) {
    const auto put = [&](const QString& name, const QString& text) {
        const QString path = QDir(root).filePath(name);
        if (QFile::exists(path)) {
            return; // keep what the user changed in an earlier run
        }
        // Creates subfolders such as images/ for nested names.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(text.toUtf8());
        }
    };
    // The welcome paragraph is the exact text the "change" proposal of chatReply looks for.
    put("index.html",
        QStringLiteral("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title>%1</title>\n<link rel=\"stylesheet\" href=\"style.css\">\n"
                       "</head>\n<body>\n<h1>%1</h1>\n<p>Welcome to our site.</p>\n"
                       "</body>\n</html>\n")
            .arg(site.title));
    put("style.css",
        QStringLiteral("body { font-family: sans-serif; margin: 3rem; color: #1a1a2e; }\n"
                       "h1 { color: #3eabdf; }\n"));
    put("about.html",
        QStringLiteral("<h1>About %1</h1>\n<p>A demo site of the local stand-in platform.</p>\n")
            .arg(site.title));
    put("images/README.txt", QStringLiteral("Put the site's pictures here.\n"));
    // notes.md is the file the "delete" proposal targets.
    put("notes.md",
        QStringLiteral("# Notes\n\n- Change the opening hours\n- Add the summer menu\n"));
}

void DemoPlatform::writeDocs(const QString& root) {
    // The platform's documentation, read-only on the drive: the files and their folder.
    const QDir docs(QDir(root).filePath(QStringLiteral("quelta")));
    QDir().mkpath(docs.path());
    // An earlier run left the folder read-only, so it is made writable before its files are
    // rewritten.
    QFile::setPermissions(docs.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QList<std::pair<QString, QString>> files = {
        {"README.md", "# Platform documentation\n\nThis folder is read-only. Read API.md before "
                      "changing the site, and include quelta-sdk.js for carts and checkout.\n"},
        {"API.md", "# Quelta SDK\n\n- `Quelta.site.*`: the site's texts and pages\n"
                   "- `Quelta.cart.*`: the visitor's cart\n"
                   "- `Quelta.checkout.*`: payment\n\nThe SDK authenticates from the domain: "
                   "never put keys, tokens or passwords in a file.\n"},
        {"quelta-sdk.js", "// Stand-in of the platform SDK for local trials.\n"
                          "window.Quelta = { site: {}, cart: {}, checkout: {} };\n"}};
    for (const auto& [name, text] : files) {
        const QString path = docs.filePath(name);
        // Each file is made writable before truncation; unlike the samples, the docs are rewritten
        // on every start.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.toUtf8());
        }
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    // Finally the folder is left readable and listable by all, but writable by none.
    QFile::setPermissions(docs.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

const DemoPlatform::Account* DemoPlatform::signedIn(const RecordedRequest& request) const {
    // The UID and LKEY headers come first; the _uid and _lkey query values are used only when no
    // UID header was sent.
    QString uid = QString::fromUtf8(request.header("UID"));
    QString key = QString::fromUtf8(request.header("LKEY"));
    if (uid.isEmpty()) {
        uid = request.queryValue("_uid").value_or(QString());
        key = request.queryValue("_lkey").value_or(QString());
    }
    const auto it = _loginKeys.constFind(key);
    // The key must exist and map to exactly the uid given: a key issued to 1002 sent with UID 1001
    // fails.
    if (key.isEmpty() || it == _loginKeys.constEnd() || QString::number(*it) != uid) {
        return nullptr;
    }
    for (const Account& account : _accounts) {
        if (account.uid == *it) {
            return &account;
        }
    }
    return nullptr;
}

DemoPlatform::Site* DemoPlatform::site(const QString& id) {
    const auto it = _sites.find(id);
    return it == _sites.end() ? nullptr : &it->second;
}

QByteArray DemoPlatform::pageJson(const Site& site) const {
    // A site without a domain reports null rather than an empty string.
    return json({{"id", site.id},
                 {"title", site.title},
                 {"domain", site.domain.isEmpty() ? QJsonValue() : QJsonValue(site.domain)},
                 {"city", "Milano"},
                 {"content", "A demo site of the local stand-in platform"},
                 {"page_type", "website"}});
}

void DemoPlatform::routes() {
    // Sign-in, sign-up, password recovery.
    _backend.on("POST", "/api/login/auth/json", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        const QString user = QString::fromUtf8(r.header("USERNAME"));
        const QString password = QString::fromUtf8(r.header("PASSWORD"));
        for (const Account& account : _accounts) {
            // Username or e-mail both sign in; each sign-in issues a new key, and keys from
            // earlier sign-ins stay valid.
            if ((account.username == user || account.email == user) &&
                account.password == password) {
                const QString key = secret(24);
                _loginKeys.insert(key, account.uid);
                save();
                return ok({{"uid", account.uid},
                           {"login_key", key},
                           {"access_token", secret(24)},
                           {"email", account.email}});
            }
        }
        return ko("Wrong username or password");
    });
    _backend.on("POST", "/api/user/register/json", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        // Any google query value or access_token field marks a social sign-up, which is refused.
        if (r.queryValue("google") || !formValue(r, "access_token").isEmpty()) {
            return ko("Social sign-in is not available on the local stand-in platform");
        }
        const QString email = formValue(r, "email").trimmed();
        const QString user = formValue(r, "username").trimmed();
        const QString password = formValue(r, "password");
        if (email.isEmpty() || user.isEmpty() || password.isEmpty()) {
            return ko("Please fill in every field");
        }
        for (const Account& account : _accounts) {
            // An account is a duplicate if either its username or its e-mail is already taken.
            if (account.username == user || account.email == email) {
                return ko("This account already exists");
            }
        }
        // With only the demo owner this gives 1002, then 1003 for the next account.
        const qint64 uid = 1001 + _accounts.size();
        _accounts.append({uid, user, email, password});
        const QString key = secret(24);
        _loginKeys.insert(key, uid);
        save();
        return ok({{"uid", uid}, {"login_key", key}, {"email", email}});
    });
    _backend.on("POST", "/api/user/recoverPassword/json", [this](const RecordedRequest&) {
        _backend.clearRequests();
        return ok({{"feedback", "A recovery e-mail is on its way"}});
    });

    // Profile host.
    _backend.on("GET", "/api/profile/info/json/", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        const Account* account = signedIn(r);
        if (!account) {
            return FakeReply::json(json({{"result", "ko"}, {"feedback", "Not signed in"}}), 401);
        }
        return FakeReply::json(json({{"username", account->username},
                                     {"name", "Demo"},
                                     {"surname", "Owner"},
                                     {"email", account->email},
                                     {"locale", "en"},
                                     {"uid", QString::number(account->uid)},
                                     {"result", "ok"}}));
    });
    _backend.on("GET", "/api/admin_page/info/json", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        Site* s = signedIn(r) ? site(r.queryValue("pageId").value_or(QString())) : nullptr;
        if (!s) {
            return FakeReply::json(json({{"result", "ko"}, {"feedback", "Site not found"}}), 404);
        }
        return FakeReply::json(pageJson(*s));
    });

    // Site API.
    _backend.on("POST", "/api.php?_method=mypages", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        const Account* account = signedIn(r);
        if (!account) {
            return ko("Not signed in");
        }
        QJsonArray pages;
        if (account->uid == 1001) { // the demo owner's sites; a new account has none yet
            for (const auto& [id, s] : _sites) {
                pages.append(QJsonDocument::fromJson(pageJson(s)).object());
            }
        }
        return ok({{"pages", pages}});
    });
    _backend.on("POST", "/api.php?_method=webdav_access", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        // Only the demo owner reaches a site; for anyone else s stays null and the reply is "Site
        // not found".
        Site* s = signedIn(r) && signedIn(r)->uid == 1001 ? site(formValue(r, "pageId")) : nullptr;
        if (!s) {
            return ko("Site not found");
        }
        if (s->domain.isEmpty()) {
            return ko("needs_domain"); // a site without a domain has no drive yet
        }
        // rotate=1 issues a new token and restarts the drive so the old token stops working.
        if (formValue(r, "rotate") == QLatin1String("1")) {
            s->token = secret(18);
            s->tokenShown = false;
            if (!startDrive(*s)) {
                return ko("The drive could not be restarted");
            }
        }
        QJsonObject reply{
            {"host", _front.url().resolved(QUrl(DriveFront::basePath(s->domain))).toString()},
            {"username", s->domain},
            {"path", "sites/" + s->domain},
            {"status", "active"}};
        // The token shows only in the reply that creates or replaces it.
        reply.insert("token", s->tokenShown ? QString() : s->token);
        // After this, later calls return an empty token until a rotation or domain change; site
        // 502 starts with the flag set, so its first access already gets an empty token.
        s->tokenShown = true;
        save();
        return ok(reply);
    });
    _backend.on("POST", "/api.php?_method=update_domain", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        Site* s = signedIn(r) && signedIn(r)->uid == 1001 ? site(formValue(r, "pageId")) : nullptr;
        const QString ext = formValue(r, "domain_ext").trimmed();
        // The extension must be non-empty, hold no slash and not start with a dot; "shop.example"
        // turns bottega-demo into bottega-demo.shop.example.
        if (!s || ext.isEmpty() || ext.contains('/') || ext.startsWith('.')) {
            return ko("Domain update failed");
        }
        // The site's folder stays the same; only the domain, and with it the drive's route and
        // user name, changes.
        s->domain = s->slug + QLatin1Char('.') + ext;
        // The credentials are reissued: the old token stops, the next access shows the new one.
        s->token = secret(18);
        s->tokenShown = false;
        if (!startDrive(*s)) { // the drive's user name is the site's domain
            return ko("The drive could not be restarted");
        }
        return ok({{"domain", s->domain}});
    });

    // Workspace API.
    _backend.on("POST", "/api/drovi/planStatus/json", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        if (!signedIn(r)) {
            return ko("Not signed in");
        }
        // A fixed pro plan with 1073741824 bytes (1 GiB) of storage for every signed-in account.
        return ok({{"feedback", QJsonObject{{"plan", "pro"}, {"storage_bytes", 1073741824}}}});
    });
    _backend.on("POST", "/api/drovi/chat/json", [this](const RecordedRequest& r) {
        _backend.clearRequests();
        if (!signedIn(r)) {
            return ko("Not signed in");
        }
        // Any signed-in account may chat about any site; an unknown page_id reaches chatReply as
        // null and gets "Site not found".
        return chatReply(site(formValue(r, "page_id")), formValue(r, "message"));
    });
}
