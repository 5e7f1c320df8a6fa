/*
 * Builds the instruction text that an AI agent receives for one touchpoint's site, in one of nine
 * languages. A constexpr table holds each language's texts. At static initialisation, makeTable
 * turns each kind of text into a table keyed by language code, with the template lines joined and
 * the built-in endpoint placed after its label. build picks the language's template, using English
 * for an unknown code, and swaps in the endpoint in force. It can replace the whole WebDAV
 * connection section by a local-folder section, then fills the placeholders in a fixed order.
 */
#include "drive/agent_prompt.h"

#include "core/webdav_endpoint.h"

#include <QRegularExpression>
#include <array>

namespace {

// One language's texts. The template is held as its 31 lines; the fifth is the endpoint's
// label, to which the built-in endpoint is appended.
struct Texts {
    // The language code used as the key in every table, as passed to build; the nine entries use
    // distinct codes, so no insert replaces another.
    const char* lang;
    // Each entry is one line with no newline; joinedTemplate adds one after each. The placeholders
    // {title}, {site}, {path}, {username}, {token} and {tokenNote} appear in braces. The section
    // heading lines must start with "## 1." and "## 2." for the local-section cut in build to find
    // its bounds.
    std::array<const char*, 31> lines;
    // Replaces the whole connection section when a local path is given. It carries its own
    // {localPath} placeholder and ends in a blank line, so the "## 2." heading after it keeps its
    // spacing.
    const char* localSection;
    // Put in the token line when no usable token is given.
    const char* missing;
    // The note that goes with a token that is shown.
    const char* tokenNote;
    // The note used when no token is shown, explaining why it is absent.
    const char* hashOnlyNote;
};

// Zero-based index into lines, so 4 is the fifth entry, the endpoint label. It must follow the
// label if the template lines are ever reordered.
constexpr int endpointLine = 4;

// clang-format off
constexpr std::array<Texts, 9> texts{{
    {"en",
     {
      "# Quelta AI agent — touchpoint {title}",
      "You maintain the website of the touchpoint '{title}'.",
      "",
      "## 1. Connect (WebDAV)",
      "- Endpoint: ",
      "- Folder: {path}",
      "- Username: {username}",
      "- Token: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Read the docs first (required)",
      "Before changing anything, read the platform docs — served at https://{site}/quelta/ and mounted read-only in the drive under /quelta/:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Admin panel: https://{site}/admin/",
      "",
      "## 3. Before writing code",
      "Ask the user, do not guess from the domain: the site's languages and which is the default, and the page slugs in each language. Changing them later means renaming files and rewriting every link.",
      "",
      "## 4. Rules that break the site if ignored",
      "- Every langs/xx_XX.lng file must start with `<?php` on line 1, or the framework prints its source instead of the page.",
      R"~(- No hardcoded text: define strings as %_NAME% in langs/*.lng via DEFINE("_NAME", "value");.)~",
      "- Every file under page/ must start with the metadata block ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Switch language with ?locale=xx_XX (e.g. <a href="?locale=en_GB">EN</a>). There is no Accept-Language and no fallback: a page must exist in every language folder or it 404s.)~",
      "- Version assets with ?v= and bump the value on every change.",
      "",
      "## 5. Store data — no keys needed",
      "The Quelta SDK authenticates from the domain. Never put keys, tokens or passwords in any file. Include the SDK from /quelta/quelta-sdk.js and use Quelta.site.*, Quelta.cart.*, Quelta.checkout.* as described in API.md.",
      "",
      "## 6. Server-side code",
      "The normal way to add behaviour is the SDK — no server code needed. You may add PHP (.php files), but it must be plain and readable: obfuscated code (eval, packed base64, encoded payloads) is quarantined automatically and repeated attempts cost your access. Compiled binaries and non-PHP scripts (.sh, .py, ...) are not allowed."},
     "## 1. Local Site Folder\n"
     "- Local Path: {localPath}\n"
     "All site files are mounted locally on your filesystem at this path. No WebDAV credentials or tokens are needed.\n"
     "\n",
     "MISSING — see below",
     "IMPORTANT: this token is the password to the drive. Never paste it into the site files and never share it.",
     "IMPORTANT: the token is not included because it was generated earlier and the server only keeps an encrypted hash of it — nobody can read it back, not even the administrator. Do NOT try to guess it and do not use placeholder values: they fail with 401. Generate a new one from the app (Connect > Generate new token) and paste it here. Note that regenerating invalidates the previous token immediately, so every already connected client has to be reconfigured."},

    {"it",
     {
      "# Agente IA Quelta — touchpoint {title}",
      "Gestisci il sito web del touchpoint '{title}'.",
      "",
      "## 1. Connessione (WebDAV)",
      "- Endpoint: ",
      "- Cartella: {path}",
      "- Nome utente: {username}",
      "- Token: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Prima di tutto leggi la documentazione (obbligatorio)",
      "Prima di modificare qualsiasi cosa, leggi la documentazione della piattaforma — pubblicata su https://{site}/quelta/ e montata in sola lettura nel drive sotto /quelta/:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Pannello di amministrazione: https://{site}/admin/",
      "",
      "## 3. Prima di scrivere codice",
      "Chiedi all'utente, non dedurlo dal dominio: le lingue del sito e qual è quella predefinita, e gli slug delle pagine in ogni lingua. Cambiarli in seguito significa rinominare file e riscrivere ogni link.",
      "",
      "## 4. Regole che, se ignorate, rompono il sito",
      "- Ogni file langs/xx_XX.lng deve iniziare con `<?php` alla riga 1, altrimenti il framework stampa il proprio sorgente al posto della pagina.",
      R"~(- Nessun testo scritto nel codice: definisci le stringhe come %_NAME% in langs/*.lng con DEFINE("_NAME", "value");.)~",
      "- Ogni file sotto page/ deve iniziare con il blocco dei metadati ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Cambia lingua con ?locale=xx_XX (ad es. <a href="?locale=en_GB">EN</a>). Non esiste Accept-Language né alcun fallback: una pagina deve esistere in ogni cartella di lingua, altrimenti risponde 404.)~",
      "- Versiona le risorse con ?v= e aumenta il valore a ogni modifica.",
      "",
      "## 5. Dati del negozio — nessuna chiave necessaria",
      "L'SDK di Quelta si autentica tramite il dominio. Non inserire mai chiavi, token o password in nessun file. Includi l'SDK da /quelta/quelta-sdk.js e usa Quelta.site.*, Quelta.cart.*, Quelta.checkout.* come descritto in API.md.",
      "",
      "## 6. Codice lato server",
      "Il modo normale per aggiungere funzionalità è l'SDK — non serve codice lato server. Puoi aggiungere PHP (file .php), ma deve essere semplice e leggibile: il codice offuscato (eval, base64 compresso, payload codificati) viene messo in quarantena automaticamente e i tentativi ripetuti ti costano l'accesso. Binari compilati e script non PHP (.sh, .py, ...) non sono ammessi."},
     "## 1. Cartella locale del sito\n"
     "- Percorso locale: {localPath}\n"
     "Tutti i file del sito sono montati localmente nel tuo filesystem in questo percorso. Non servono credenziali WebDAV né token.\n"
     "\n",
     "MANCANTE — vedi sotto",
     "IMPORTANTE: questo token è la password del drive. Non incollarlo mai nei file del sito e non condividerlo con nessuno.",
     "IMPORTANTE: il token non è incluso perché è stato generato in precedenza e il server ne conserva solo un hash cifrato — nessuno può rileggerlo, nemmeno l'amministratore. NON provare a indovinarlo e non usare valori segnaposto: falliscono con 401. Generane uno nuovo dall'app (Connetti > Genera nuovo token) e incollalo qui. Tieni presente che rigenerarlo invalida subito il token precedente, quindi ogni client già connesso va riconfigurato."},

    {"de",
     {
      "# Quelta-KI-Agent — Touchpoint {title}",
      "Du betreust die Website des Touchpoints '{title}'.",
      "",
      "## 1. Verbinden (WebDAV)",
      "- Endpunkt: ",
      "- Ordner: {path}",
      "- Benutzername: {username}",
      "- Token: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Zuerst die Dokumentation lesen (Pflicht)",
      "Lies vor jeder Änderung die Dokumentation der Plattform — bereitgestellt unter https://{site}/quelta/ und schreibgeschützt im Laufwerk unter /quelta/ eingebunden:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Admin-Bereich: https://{site}/admin/",
      "",
      "## 3. Bevor du Code schreibst",
      "Frag den Benutzer, statt es aus der Domain zu erraten: die Sprachen der Website und welche davon die Standardsprache ist, sowie die Seiten-Slugs in jeder Sprache. Sie später zu ändern bedeutet, Dateien umzubenennen und jeden Link neu zu schreiben.",
      "",
      "## 4. Regeln, deren Missachtung die Website zerstört",
      "- Jede Datei langs/xx_XX.lng muss in Zeile 1 mit `<?php` beginnen, sonst gibt das Framework seinen Quelltext statt der Seite aus.",
      R"~(- Kein fest eingebauter Text: Definiere Zeichenketten als %_NAME% in langs/*.lng über DEFINE("_NAME", "value");.)~",
      "- Jede Datei unter page/ muss mit dem Metadatenblock beginnen ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Die Sprache wechselst du mit ?locale=xx_XX (z. B. <a href="?locale=en_GB">EN</a>). Es gibt kein Accept-Language und keinen Fallback: Eine Seite muss in jedem Sprachordner vorhanden sein, sonst liefert sie 404.)~",
      "- Versioniere Assets mit ?v= und erhöhe den Wert bei jeder Änderung.",
      "",
      "## 5. Shopdaten — keine Schlüssel nötig",
      "Das Quelta SDK authentifiziert sich über die Domain. Lege niemals Schlüssel, Tokens oder Passwörter in einer Datei ab. Binde das SDK von /quelta/quelta-sdk.js ein und verwende Quelta.site.*, Quelta.cart.*, Quelta.checkout.* wie in API.md beschrieben.",
      "",
      "## 6. Serverseitiger Code",
      "Der normale Weg, Funktionen hinzuzufügen, ist das SDK — dafür ist kein Servercode nötig. Du darfst PHP hinzufügen (.php-Dateien), aber es muss schlicht und lesbar sein: Verschleierter Code (eval, gepacktes base64, kodierte Payloads) wird automatisch unter Quarantäne gestellt, und wiederholte Versuche kosten dich deinen Zugang. Kompilierte Binärdateien und Nicht-PHP-Skripte (.sh, .py, ...) sind nicht erlaubt."},
     "## 1. Lokaler Website-Ordner\n"
     "- Lokaler Pfad: {localPath}\n"
     "Alle Dateien der Website sind unter diesem Pfad lokal in deinem Dateisystem eingebunden. Es werden keine WebDAV-Zugangsdaten und keine Tokens benötigt.\n"
     "\n",
     "FEHLT — siehe unten",
     "WICHTIG: Dieses Token ist das Passwort des Laufwerks. Füge es niemals in die Dateien der Website ein und gib es niemals weiter.",
     "WICHTIG: Das Token ist nicht enthalten, weil es früher erzeugt wurde und der Server nur einen verschlüsselten Hash davon speichert — niemand kann es auslesen, nicht einmal der Administrator. Versuche NICHT, es zu erraten, und verwende keine Platzhalterwerte: Sie scheitern mit 401. Erzeuge in der App ein neues (Verbinden > Neues Token erzeugen) und füge es hier ein. Beachte, dass das Neuerzeugen das bisherige Token sofort ungültig macht, sodass jeder bereits verbundene Client neu eingerichtet werden muss."},

    {"fr",
     {
      "# Agent IA Quelta — touchpoint {title}",
      "Vous assurez la maintenance du site web du touchpoint '{title}'.",
      "",
      "## 1. Connexion (WebDAV)",
      "- Point d'accès : ",
      "- Dossier : {path}",
      "- Nom d'utilisateur : {username}",
      "- Jeton : {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Lisez d'abord la documentation (obligatoire)",
      "Avant de modifier quoi que ce soit, lisez la documentation de la plateforme — publiée sur https://{site}/quelta/ et montée en lecture seule dans le drive sous /quelta/ :",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Panneau d'administration : https://{site}/admin/",
      "",
      "## 3. Avant d'écrire du code",
      "Demandez à l'utilisateur au lieu de déduire du domaine : les langues du site et celle par défaut, ainsi que les slugs des pages dans chaque langue. Les changer plus tard oblige à renommer des fichiers et à réécrire chaque lien.",
      "",
      "## 4. Règles qui cassent le site si elles sont ignorées",
      "- Chaque fichier langs/xx_XX.lng doit commencer par `<?php` à la ligne 1, sinon le framework affiche son code source à la place de la page.",
      R"~(- Aucun texte en dur : définissez les chaînes comme %_NAME% dans langs/*.lng via DEFINE("_NAME", "value");.)~",
      "- Chaque fichier sous page/ doit commencer par le bloc de métadonnées ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Changez de langue avec ?locale=xx_XX (par ex. <a href="?locale=en_GB">EN</a>). Il n'y a ni Accept-Language ni langue de repli : une page doit exister dans chaque dossier de langue, sinon elle renvoie une 404.)~",
      "- Versionnez les ressources avec ?v= et incrémentez la valeur à chaque modification.",
      "",
      "## 5. Données de la boutique — aucune clé nécessaire",
      "Le SDK Quelta s'authentifie à partir du domaine. Ne mettez jamais de clés, de jetons ou de mots de passe dans un fichier. Incluez le SDK depuis /quelta/quelta-sdk.js et utilisez Quelta.site.*, Quelta.cart.*, Quelta.checkout.* comme décrit dans API.md.",
      "",
      "## 6. Code côté serveur",
      "La manière normale d'ajouter un comportement est le SDK — aucun code serveur n'est nécessaire. Vous pouvez ajouter du PHP (fichiers .php), mais il doit rester simple et lisible : le code obfusqué (eval, base64 compressé, charges utiles encodées) est mis en quarantaine automatiquement et les tentatives répétées vous coûtent votre accès. Les binaires compilés et les scripts non PHP (.sh, .py, ...) ne sont pas autorisés."},
     "## 1. Dossier local du site\n"
     "- Chemin local : {localPath}\n"
     "Tous les fichiers du site sont montés localement sur votre système de fichiers à cet emplacement. Aucun identifiant WebDAV ni jeton n'est nécessaire.\n"
     "\n",
     "MANQUANT — voir ci-dessous",
     "IMPORTANT : ce jeton est le mot de passe du drive. Ne le collez jamais dans les fichiers du site et ne le partagez jamais.",
     "IMPORTANT : le jeton n'est pas inclus, car il a été généré auparavant et le serveur n'en conserve qu'une empreinte chiffrée — personne ne peut le relire, pas même l'administrateur. N'essayez PAS de le deviner et n'utilisez pas de valeurs fictives : elles échouent avec 401. Générez-en un nouveau depuis l'application (Connecter > Générer un nouveau jeton) et collez-le ici. Notez que le régénérer invalide immédiatement le jeton précédent : chaque client déjà connecté doit donc être reconfiguré."},

    {"es",
     {
      "# Agente de IA de Quelta — touchpoint {title}",
      "Mantienes el sitio web del touchpoint '{title}'.",
      "",
      "## 1. Conexión (WebDAV)",
      "- Punto de acceso: ",
      "- Carpeta: {path}",
      "- Usuario: {username}",
      "- Token: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Lee primero la documentación (obligatorio)",
      "Antes de cambiar nada, lee la documentación de la plataforma — publicada en https://{site}/quelta/ y montada en solo lectura en el drive bajo /quelta/:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Panel de administración: https://{site}/admin/",
      "",
      "## 3. Antes de escribir código",
      "Pregunta al usuario, no lo deduzcas del dominio: los idiomas del sitio y cuál es el predeterminado, y los slugs de las páginas en cada idioma. Cambiarlos más adelante implica renombrar archivos y reescribir todos los enlaces.",
      "",
      "## 4. Reglas que rompen el sitio si se ignoran",
      "- Todo archivo langs/xx_XX.lng debe empezar con `<?php` en la línea 1; si no, el framework imprime su código fuente en lugar de la página.",
      R"~(- Nada de texto fijo en el código: define las cadenas como %_NAME% en langs/*.lng mediante DEFINE("_NAME", "value");.)~",
      "- Todo archivo bajo page/ debe empezar con el bloque de metadatos ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Cambia de idioma con ?locale=xx_XX (p. ej. <a href="?locale=en_GB">EN</a>). No hay Accept-Language ni idioma de reserva: una página debe existir en cada carpeta de idioma o devuelve 404.)~",
      "- Versiona los recursos con ?v= e incrementa el valor en cada cambio.",
      "",
      "## 5. Datos de la tienda — sin claves",
      "El SDK de Quelta se autentica a partir del dominio. Nunca pongas claves, tokens ni contraseñas en ningún archivo. Incluye el SDK desde /quelta/quelta-sdk.js y usa Quelta.site.*, Quelta.cart.*, Quelta.checkout.* como se describe en API.md.",
      "",
      "## 6. Código del lado del servidor",
      "La forma normal de añadir funcionalidad es el SDK — no hace falta código de servidor. Puedes añadir PHP (archivos .php), pero debe ser sencillo y legible: el código ofuscado (eval, base64 empaquetado, cargas codificadas) se pone en cuarentena automáticamente y los intentos repetidos te cuestan el acceso. No se permiten binarios compilados ni scripts que no sean PHP (.sh, .py, ...)."},
     "## 1. Carpeta local del sitio\n"
     "- Ruta local: {localPath}\n"
     "Todos los archivos del sitio están montados localmente en tu sistema de archivos en esta ruta. No se necesitan credenciales WebDAV ni tokens.\n"
     "\n",
     "FALTA — ver abajo",
     "IMPORTANTE: este token es la contraseña del drive. No lo pegues nunca en los archivos del sitio y no lo compartas con nadie.",
     "IMPORTANTE: el token no se incluye porque se generó antes y el servidor solo guarda un hash cifrado de él — nadie puede volver a leerlo, ni siquiera el administrador. NO intentes adivinarlo ni uses valores de relleno: fallan con 401. Genera uno nuevo desde la app (Conectar > Generar un token nuevo) y pégalo aquí. Ten en cuenta que regenerarlo invalida de inmediato el token anterior, así que hay que volver a configurar cada cliente ya conectado."},

    {"pt",
     {
      "# Agente de IA Quelta — touchpoint {title}",
      "A sua tarefa é manter o site do touchpoint '{title}'.",
      "",
      "## 1. Conexão (WebDAV)",
      "- Ponto de acesso: ",
      "- Pasta: {path}",
      "- Nome de usuário: {username}",
      "- Token: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Leia primeiro a documentação (obrigatório)",
      "Antes de alterar qualquer coisa, leia a documentação da plataforma — publicada em https://{site}/quelta/ e montada somente para leitura no drive em /quelta/:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Painel de administração: https://{site}/admin/",
      "",
      "## 3. Antes de escrever código",
      "Pergunte ao usuário, não deduza pelo domínio: os idiomas do site e qual é o padrão, e os slugs das páginas em cada idioma. Alterá-los depois significa renomear arquivos e reescrever todos os links.",
      "",
      "## 4. Regras que quebram o site se forem ignoradas",
      "- Todo arquivo langs/xx_XX.lng deve começar com `<?php` na linha 1; caso contrário, o framework exibe o próprio código-fonte em vez da página.",
      R"~(- Nada de texto fixo no código: defina as strings como %_NAME% em langs/*.lng com DEFINE("_NAME", "value");.)~",
      "- Todo arquivo em page/ deve começar com o bloco de metadados ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Troque de idioma com ?locale=xx_XX (ex.: <a href="?locale=en_GB">EN</a>). Não há Accept-Language nem idioma de reserva: uma página precisa existir em todas as pastas de idioma, senão retorna 404.)~",
      "- Versione os recursos com ?v= e aumente o valor a cada alteração.",
      "",
      "## 5. Dados da loja — sem chaves",
      "O SDK da Quelta autentica-se pelo domínio. Nunca coloque chaves, tokens ou senhas em nenhum arquivo. Inclua o SDK a partir de /quelta/quelta-sdk.js e use Quelta.site.*, Quelta.cart.*, Quelta.checkout.* conforme descrito em API.md.",
      "",
      "## 6. Código do lado do servidor",
      "A forma normal de adicionar funcionalidades é o SDK — não é preciso código no servidor. É possível adicionar PHP (arquivos .php), mas ele deve ser simples e legível: código ofuscado (eval, base64 compactado, payloads codificados) é colocado em quarentena automaticamente e tentativas repetidas custam o seu acesso. Binários compilados e scripts que não sejam PHP (.sh, .py, ...) não são permitidos."},
     "## 1. Pasta local do site\n"
     "- Caminho local: {localPath}\n"
     "Todos os arquivos do site estão montados localmente no seu sistema de arquivos neste caminho. Não são necessárias credenciais WebDAV nem tokens.\n"
     "\n",
     "AUSENTE — veja abaixo",
     "IMPORTANTE: este token é a senha do drive. Nunca o cole nos arquivos do site e nunca o compartilhe.",
     "IMPORTANTE: o token não está incluído porque foi gerado anteriormente e o servidor guarda apenas um hash criptografado dele — ninguém consegue lê-lo de volta, nem mesmo o administrador. NÃO tente adivinhá-lo nem use valores de exemplo: eles falham com 401. Gere um novo no app (Conectar > Gerar novo token) e cole-o aqui. Observe que gerar um novo invalida imediatamente o token anterior, por isso todo cliente já conectado precisa ser reconfigurado."},

    {"zh",
     {
      "# Quelta AI 代理 — 触点 {title}",
      "你负责维护触点 '{title}' 的网站。",
      "",
      "## 1. 连接 (WebDAV)",
      "- 端点: ",
      "- 文件夹: {path}",
      "- 用户名: {username}",
      "- 令牌: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. 先阅读文档（必需）",
      "在做任何修改之前，请先阅读平台文档 — 可通过 https://{site}/quelta/ 访问，并以只读方式挂载在驱动器的 /quelta/ 下：",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "管理后台：https://{site}/admin/",
      "",
      "## 3. 编写代码之前",
      "请询问用户，不要根据域名猜测：网站使用哪些语言、哪种是默认语言，以及每种语言的页面 slug。以后再修改意味着要重命名文件并重写每一个链接。",
      "",
      "## 4. 忽略就会破坏网站的规则",
      "- 每个 langs/xx_XX.lng 文件的第 1 行必须以 `<?php` 开头，否则框架会输出其源代码而不是页面。",
      R"~(- 不要硬编码文本：在 langs/*.lng 中通过 DEFINE("_NAME", "value"); 将字符串定义为 %_NAME%。)~",
      "- page/ 下的每个文件都必须以元数据块 ($_PAGE_TITLE, $_META, $_CSS, $_JS) 开头。",
      R"~(- 使用 ?locale=xx_XX 切换语言（例如 <a href="?locale=en_GB">EN</a>）。没有 Accept-Language，也没有回退语言：每个语言文件夹中都必须有该页面，否则返回 404。)~",
      "- 用 ?v= 为静态资源标注版本，每次修改都要递增该值。",
      "",
      "## 5. 商店数据 — 无需密钥",
      "Quelta SDK 通过域名进行身份验证。切勿在任何文件中放入密钥、令牌或密码。从 /quelta/quelta-sdk.js 引入 SDK，并按照 API.md 中的说明使用 Quelta.site.*、Quelta.cart.*、Quelta.checkout.*。",
      "",
      "## 6. 服务器端代码",
      "添加功能的常规方式是使用 SDK — 无需服务器端代码。你可以添加 PHP（.php 文件），但代码必须简洁易读：混淆代码（eval、打包的 base64、编码的载荷）会被自动隔离，反复尝试会让你失去访问权限。不允许使用编译后的二进制文件和非 PHP 脚本 (.sh, .py, ...)。"},
     "## 1. 本地网站文件夹\n"
     "- 本地路径: {localPath}\n"
     "网站的所有文件都已挂载到你本地文件系统的此路径下。无需 WebDAV 凭据或令牌。\n"
     "\n",
     "缺失 — 见下文",
     "重要：此令牌就是驱动器的密码。切勿将其粘贴到网站文件中，也切勿与任何人分享。",
     "重要：这里没有包含令牌，因为它是之前生成的，服务器只保存了它的加密哈希 — 任何人都无法读回，管理员也不例外。请勿尝试猜测，也不要使用占位值：它们会以 401 失败。请在应用中生成一个新令牌（连接 > 生成新令牌）并粘贴到这里。请注意，重新生成会立即使之前的令牌失效，因此所有已连接的客户端都必须重新配置。"},

    {"ja",
     {
      "# Quelta AI エージェント — タッチポイント {title}",
      "あなたはタッチポイント '{title}' のウェブサイトを管理します。",
      "",
      "## 1. 接続 (WebDAV)",
      "- エンドポイント: ",
      "- フォルダー: {path}",
      "- ユーザー名: {username}",
      "- トークン: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. まずドキュメントを読む（必須）",
      "何かを変更する前に、プラットフォームのドキュメントを読んでください — https://{site}/quelta/ で公開され、ドライブ内の /quelta/ に読み取り専用でマウントされています:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "管理パネル: https://{site}/admin/",
      "",
      "## 3. コードを書く前に",
      "ドメインから推測せず、ユーザーに確認してください: サイトの言語とそのうちどれがデフォルトか、そして各言語でのページのスラッグです。後から変更すると、ファイル名の変更とすべてのリンクの書き換えが必要になります。",
      "",
      "## 4. 守らないとサイトが壊れるルール",
      "- すべての langs/xx_XX.lng ファイルは 1 行目を `<?php` で始める必要があります。そうしないと、フレームワークがページの代わりにソースを出力します。",
      R"~(- テキストをハードコードしないでください: 文字列は langs/*.lng で DEFINE("_NAME", "value"); により %_NAME% として定義します。)~",
      "- page/ 配下のすべてのファイルは、メタデータブロック ($_PAGE_TITLE, $_META, $_CSS, $_JS) で始める必要があります。",
      R"~(- 言語の切り替えは ?locale=xx_XX で行います (例: <a href="?locale=en_GB">EN</a>)。Accept-Language もフォールバックもありません: ページはすべての言語フォルダーに存在する必要があり、なければ 404 になります。)~",
      "- アセットには ?v= でバージョンを付け、変更のたびにその値を上げてください。",
      "",
      "## 5. ストアのデータ — キーは不要",
      "Quelta SDK はドメインから認証します。キー、トークン、パスワードを決してファイルに書かないでください。SDK は /quelta/quelta-sdk.js から読み込み、API.md の説明どおりに Quelta.site.*、Quelta.cart.*、Quelta.checkout.* を使ってください。",
      "",
      "## 6. サーバーサイドのコード",
      "機能を追加する通常の方法は SDK です — サーバーのコードは不要です。PHP (.php ファイル) を追加することもできますが、平易で読みやすいものにしてください: 難読化されたコード (eval、圧縮された base64、エンコードされたペイロード) は自動的に隔離され、繰り返し試みるとアクセス権を失います。コンパイル済みのバイナリや PHP 以外のスクリプト (.sh, .py, ...) は使用できません。"},
     "## 1. ローカルのサイトフォルダー\n"
     "- ローカルパス: {localPath}\n"
     "サイトのすべてのファイルは、このパスでローカルのファイルシステムにマウントされています。WebDAV の認証情報やトークンは不要です。\n"
     "\n",
     "なし — 下記を参照",
     "重要: このトークンはドライブのパスワードです。サイトのファイルに貼り付けたり、誰かと共有したりしないでください。",
     "重要: トークンは以前に生成されたもので、サーバーにはその暗号化されたハッシュしか保存されていないため、ここには含まれていません — 管理者を含め、誰も読み出すことはできません。推測しようとしたり、仮の値を使ったりしないでください: 401 で失敗します。アプリで新しいトークンを生成し (接続 > 新しいトークンを生成)、ここに貼り付けてください。再生成すると以前のトークンは直ちに無効になるため、接続済みのすべてのクライアントを設定し直す必要があります。"},

    {"fi",
     {
      "# Quelta-tekoälyagentti — touchpoint {title}",
      "Ylläpidät touchpointin '{title}' verkkosivustoa.",
      "",
      "## 1. Yhteys (WebDAV)",
      "- Päätepiste: ",
      "- Kansio: {path}",
      "- Käyttäjätunnus: {username}",
      "- Tunniste: {token}",
      "",
      "{tokenNote}",
      "",
      "## 2. Lue ensin dokumentaatio (pakollinen)",
      "Lue alustan dokumentaatio ennen kuin muutat mitään — se on saatavilla osoitteessa https://{site}/quelta/ ja liitetty levylle vain luku -tilassa polkuun /quelta/:",
      "README.md, GUIDELINES.md, ROUTING.md (URL→template, routing.json), API.md, TAGCODES.md.",
      "Hallintapaneeli: https://{site}/admin/",
      "",
      "## 3. Ennen koodin kirjoittamista",
      "Kysy käyttäjältä äläkä päättele verkkotunnuksesta: sivuston kielet ja mikä niistä on oletus, sekä sivujen slugit kullakin kielellä. Niiden muuttaminen myöhemmin tarkoittaa tiedostojen uudelleennimeämistä ja jokaisen linkin kirjoittamista uudelleen.",
      "",
      "## 4. Säännöt, joiden rikkominen hajottaa sivuston",
      "- Jokaisen langs/xx_XX.lng-tiedoston on alettava rivillä 1 merkinnällä `<?php`, muuten kehys tulostaa lähdekoodinsa sivun sijaan.",
      R"~(- Ei kovakoodattua tekstiä: määrittele merkkijonot muodossa %_NAME% tiedostoissa langs/*.lng kutsulla DEFINE("_NAME", "value");.)~",
      "- Jokaisen page/-kansion tiedoston on alettava metatietolohkolla ($_PAGE_TITLE, $_META, $_CSS, $_JS).",
      R"~(- Vaihda kieltä parametrilla ?locale=xx_XX (esim. <a href="?locale=en_GB">EN</a>). Accept-Language-otsaketta tai varakieltä ei ole: sivun on oltava jokaisessa kielikansiossa, muuten se palauttaa 404.)~",
      "- Versioi resurssit parametrilla ?v= ja kasvata arvoa jokaisen muutoksen yhteydessä.",
      "",
      "## 5. Kaupan tiedot — avaimia ei tarvita",
      "Quelta SDK tunnistautuu verkkotunnuksen perusteella. Älä koskaan laita avaimia, tunnisteita tai salasanoja mihinkään tiedostoon. Lataa SDK osoitteesta /quelta/quelta-sdk.js ja käytä rajapintoja Quelta.site.*, Quelta.cart.*, Quelta.checkout.* niin kuin API.md kuvaa.",
      "",
      "## 6. Palvelinpuolen koodi",
      "Tavallinen tapa lisätä toimintoja on SDK — palvelinkoodia ei tarvita. Voit lisätä PHP:tä (.php-tiedostoja), mutta sen on oltava selkeää ja luettavaa: hämärretty koodi (eval, pakattu base64, koodatut hyötykuormat) asetetaan automaattisesti karanteeniin, ja toistuvat yritykset maksavat sinulle käyttöoikeutesi. Käännetyt binäärit ja muut kuin PHP-skriptit (.sh, .py, ...) eivät ole sallittuja."},
     "## 1. Sivuston paikallinen kansio\n"
     "- Paikallinen polku: {localPath}\n"
     "Kaikki sivuston tiedostot on liitetty paikallisesti tiedostojärjestelmääsi tähän polkuun. WebDAV-tunnuksia tai tunnisteita ei tarvita.\n"
     "\n",
     "PUUTTUU — katso alta",
     "TÄRKEÄÄ: tämä tunniste on levyn salasana. Älä koskaan liitä sitä sivuston tiedostoihin äläkä jaa sitä kenellekään.",
     "TÄRKEÄÄ: tunnistetta ei ole mukana, koska se luotiin aiemmin ja palvelin säilyttää siitä vain salatun tiivisteen — kukaan ei voi lukea sitä takaisin, ei edes ylläpitäjä. ÄLÄ yritä arvata sitä äläkä käytä paikkamerkkiarvoja: ne epäonnistuvat virheellä 401. Luo uusi sovelluksessa (Yhdistä > Luo uusi tunniste) ja liitä se tähän. Huomaa, että uuden luominen mitätöi edellisen tunnisteen välittömästi, joten jokainen jo yhdistetty asiakasohjelma on määritettävä uudelleen."},
}};
// clang-format on

AgentPrompt::Table makeTable(QString (*pick)(const Texts&)) {
    // Builds one table from all languages; `pick` chooses which text of each entry becomes the
    // value.
    AgentPrompt::Table table;
    for (const Texts& t : texts) {
        // The codes are ASCII, so fromLatin1 suffices; the texts themselves go through fromUtf8
        // because several languages use non-Latin characters.
        table.insert(QString::fromLatin1(t.lang), pick(t));
    }
    return table;
}

// Joins the 31 lines with a newline after each, including the last. After the endpoint label it
// appends the built-in endpoint, for example "- Endpoint: " followed by the build setting. That
// lets build find and swap the address later.
QString joinedTemplate(const Texts& t) {
    QString text;
    for (int i = 0; i < int(t.lines.size()); ++i) {
        text += QString::fromUtf8(t.lines[i]);
        // The endpoint is appended only here; every other line is copied unchanged.
        if (i == endpointLine) {
            text += WebdavEndpoint::builtIn();
        }
        text += QLatin1Char('\n');
    }
    return text;
}

// An exact-match lookup with no fallback by prefix: "it" finds Italian, but "it_IT" or "EN" fall
// back to the English entry.
QString lookup(const AgentPrompt::Table& table, const QString& lang) {
    const auto found = table.constFind(lang);
    // Only "en" is ever used as the fallback key, and it is present in every table built from
    // texts.
    return found != table.cend() ? *found : table.value(QStringLiteral("en"));
}

} // namespace

// All five tables are built once, at static initialisation. TEMPLATE therefore holds the
// build-setting endpoint, never the environment's replacement; build swaps that in on each call.
const AgentPrompt::Table AgentPrompt::TEMPLATE = makeTable(&joinedTemplate);
// The local folder sections, each still with {localPath} unfilled; build fills it before inserting
// the section.
const AgentPrompt::Table AgentPrompt::LOCAL_SECTION =
    makeTable([](const Texts& t) { return QString::fromUtf8(t.localSection); });
// The token-line placeholder texts for a missing token, one per language.
const AgentPrompt::Table AgentPrompt::MISSING =
    makeTable([](const Texts& t) { return QString::fromUtf8(t.missing); });
// Notes shown beside a real token.
const AgentPrompt::Table AgentPrompt::TOKEN_NOTE =
    makeTable([](const Texts& t) { return QString::fromUtf8(t.tokenNote); });
// Notes explaining an absent token, shown whenever showToken is false.
const AgentPrompt::Table AgentPrompt::HASH_ONLY_NOTE =
    makeTable([](const Texts& t) { return QString::fromUtf8(t.hashOnlyNote); });

// Returns the filled prompt for one site. An empty `site` falls back to the username in the
// addresses. An empty `path` falls back to a folder named after the username. Options may carry a
// token and a local path, each used only when present and non-empty.
QString AgentPrompt::build(const QString& site, const QString& lang, const QString& path,
                           const QString& title, const QString& username, const Options& options) {
    // For example, username "shop1" with an empty path gives the folder "sites/shop1/".
    const QString folder = path.isEmpty() ? QStringLiteral("sites/") + username + u'/' : path;
    // An empty token counts as missing, so the token line shows the MISSING text and the note
    // explains why.
    const bool showToken = options.token.has_value() && !options.token->isEmpty();

    // A copy of the shared template, so the replacements below never touch the static table.
    QString text = lookup(TEMPLATE, lang);
    // The endpoint in force, which the local stand-in platform may set; the address appears in
    // the endpoint line alone.
    text.replace(WebdavEndpoint::builtIn(), WebdavEndpoint::current());

    // The cut works on the raw template, so no filled-in value can move it.
    if (options.localPath.has_value() && !options.localPath->isEmpty()) {
        // Built once on first use. The lazy match with the look-ahead runs from "## 1." to just
        // before "## 2.", taking the heading, the endpoint, folder, user and token lines, the
        // {tokenNote} line and the blank lines. The look-ahead leaves "## 2." itself in place.
        static const QRegularExpression webdavSection(
            QStringLiteral(R"(## 1\..*?(?=## 2\.))"),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = webdavSection.match(text);
        // Without a match, the WebDAV section stays as it is and the local path is not shown.
        if (match.hasMatch()) {
            QString local = lookup(LOCAL_SECTION, lang);
            // {localPath} is filled inside the section before it is spliced in. The section's
            // other text is then scanned by the placeholder fills below like the rest.
            local.replace(QStringLiteral("{localPath}"), *options.localPath);
            // The section's placeholders {path}, {username}, {token} and {tokenNote} leave with
            // it, so the fills below for those find nothing to replace.
            text.replace(match.capturedStart(), match.capturedLength(), local);
        }
    }

    // One after another over the growing text: a value holding a later placeholder is filled.
    text.replace(QStringLiteral("{title}"), title);
    text.replace(QStringLiteral("{site}"), site.isEmpty() ? username : site);
    // Replaced in the folder line alone; the template has no other {path}.
    text.replace(QStringLiteral("{path}"), folder);
    text.replace(QStringLiteral("{username}"), username);
    // {token} goes before {tokenNote} without touching it: the closing brace makes "{token}" no
    // substring of "{tokenNote}".
    text.replace(QStringLiteral("{token}"), showToken ? *options.token : lookup(MISSING, lang));
    // The note is filled last, so nothing later scans its text for placeholders.
    text.replace(QStringLiteral("{tokenNote}"),
                 lookup(showToken ? TOKEN_NOTE : HASH_ONLY_NOTE, lang));
    // Every template line keeps its trailing newline, so the result always ends with one.
    return text;
}
