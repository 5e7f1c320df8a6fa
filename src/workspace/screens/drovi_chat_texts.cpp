/*
 * Holds the chat page's own texts in six languages and returns one by language code and key. Each
 * table is keyed by the same two-letter codes that the page derives from its locale, and each of
 * the six carries the same twenty keys. get looks in the requested language first, then in
 * English, and finally returns the key itself. A missing language or entry therefore degrades to
 * English text, or to the bare key, and never to an empty string.
 */
#include "workspace/screens/drovi_chat_texts.h"

#include <QHash>

namespace {
using Table = QHash<QString, QString>;

// Built on the first call. Initialisation of a function-local static happens once, and the
// language makes it safe against concurrent first calls, so every later call returns the same
// object.
const QHash<QString, Table>& tables() {
    // Outer keys are ISO 639-1 codes in lower case, as produced by the page's _lang; any other
    // spelling, such as upper case, is not found and falls back to English. A new key should be
    // added at least to the English table, because that table is the second stop of every lookup.
    // The allProposals texts carry a %1 placeholder that the caller has to fill, and several
    // emptySub texts hold line breaks for a label that wraps.
    static const QHash<QString, Table> all{
        {QStringLiteral("en"),
         {{QStringLiteral("title"), QStringLiteral("Site assistant")},
          {QStringLiteral("phase1Note"),
           QStringLiteral("Preview only: changes are proposed, nothing is saved yet.")},
          {QStringLiteral("emptyTitle"), QStringLiteral("Describe your change in detail")},
          {QStringLiteral("emptySub"),
           QStringLiteral("Full sentences work best. Try:\n"
                          "• \u201CAdd an About page in Italian and English with our story and "
                          "address\u201D\n"
                          "• \u201CChange the homepage title to Trattoria da Mario and add a hero "
                          "image\u201D")},
          {QStringLiteral("hint"), QStringLiteral("Ask for a change\u2026")},
          {QStringLiteral("thinking"), QStringLiteral("Thinking\u2026")},
          {QStringLiteral("done"), QStringLiteral("Here are the proposed changes.")},
          {QStringLiteral("usedToday"), QStringLiteral("Used today")},
          {QStringLiteral("noDrive"), QStringLiteral("Connect a site first.")},
          {QStringLiteral("errorGeneric"), QStringLiteral("Something went wrong. Try again.")},
          {QStringLiteral("before"), QStringLiteral("Current")},
          {QStringLiteral("after"), QStringLiteral("Proposed")},
          {QStringLiteral("apply"), QStringLiteral("Apply")},
          {QStringLiteral("applySoon"), QStringLiteral("Applying changes is coming soon.")},
          {QStringLiteral("action_create"), QStringLiteral("NEW")},
          {QStringLiteral("action_modify"), QStringLiteral("EDIT")},
          {QStringLiteral("action_delete"), QStringLiteral("DELETE")},
          {QStringLiteral("showAll"), QStringLiteral("Show all")},
          {QStringLiteral("allProposals"), QStringLiteral("Show all %1 proposals")},
          {QStringLiteral("close"), QStringLiteral("Close")}}},
        {QStringLiteral("it"),
         {{QStringLiteral("title"), QStringLiteral("Assistente del sito")},
          {QStringLiteral("phase1Note"),
           QStringLiteral("Solo anteprima: le modifiche sono proposte, non viene ancora salvato "
                          "nulla.")},
          {QStringLiteral("emptyTitle"), QStringLiteral("Descrivi la modifica nei dettagli")},
          {QStringLiteral("emptySub"),
           QStringLiteral("Le frasi complete funzionano meglio. Prova:\n"
                          "• \u201CAggiungi una pagina Chi siamo in italiano e inglese con la "
                          "nostra storia e l'indirizzo\u201D\n"
                          "• \u201CCambia il titolo della homepage in Trattoria da Mario e "
                          "aggiungi un'immagine di copertina\u201D")},
          {QStringLiteral("hint"), QStringLiteral("Chiedi una modifica\u2026")},
          {QStringLiteral("thinking"), QStringLiteral("Sto pensando\u2026")},
          {QStringLiteral("done"), QStringLiteral("Ecco le modifiche proposte.")},
          {QStringLiteral("usedToday"), QStringLiteral("Usate oggi")},
          {QStringLiteral("noDrive"), QStringLiteral("Collega prima un sito.")},
          {QStringLiteral("errorGeneric"), QStringLiteral("Qualcosa è andato storto. Riprova.")},
          {QStringLiteral("before"), QStringLiteral("Attuale")},
          {QStringLiteral("after"), QStringLiteral("Proposto")},
          {QStringLiteral("apply"), QStringLiteral("Applica")},
          {QStringLiteral("applySoon"),
           QStringLiteral("L'applicazione delle modifiche arriverà presto.")},
          {QStringLiteral("action_create"), QStringLiteral("NUOVO")},
          {QStringLiteral("action_modify"), QStringLiteral("MODIFICA")},
          {QStringLiteral("action_delete"), QStringLiteral("ELIMINA")},
          {QStringLiteral("showAll"), QStringLiteral("Mostra tutto")},
          {QStringLiteral("allProposals"), QStringLiteral("Mostra tutte le %1 proposte")},
          {QStringLiteral("close"), QStringLiteral("Chiudi")}}},
        {QStringLiteral("de"),
         {{QStringLiteral("title"), QStringLiteral("Website-Assistent")},
          {QStringLiteral("phase1Note"),
           QStringLiteral("Nur Vorschau: Änderungen werden vorgeschlagen, noch wird nichts "
                          "gespeichert.")},
          {QStringLiteral("emptyTitle"), QStringLiteral("Beschreibe deine Änderung genau")},
          {QStringLiteral("emptySub"),
           QStringLiteral("z. B. \u201EFüge eine Über-uns-Seite auf Italienisch und Englisch "
                          "hinzu\u201C")},
          {QStringLiteral("hint"), QStringLiteral("Bitte um eine Änderung\u2026")},
          {QStringLiteral("thinking"), QStringLiteral("Denke nach\u2026")},
          {QStringLiteral("done"), QStringLiteral("Hier sind die vorgeschlagenen Änderungen.")},
          {QStringLiteral("usedToday"), QStringLiteral("Heute genutzt")},
          {QStringLiteral("noDrive"), QStringLiteral("Verbinde zuerst eine Website.")},
          {QStringLiteral("errorGeneric"),
           QStringLiteral("Etwas ist schiefgelaufen. Versuche es erneut.")},
          {QStringLiteral("before"), QStringLiteral("Aktuell")},
          {QStringLiteral("after"), QStringLiteral("Vorgeschlagen")},
          {QStringLiteral("apply"), QStringLiteral("Anwenden")},
          {QStringLiteral("applySoon"), QStringLiteral("Das Anwenden von Änderungen kommt bald.")},
          {QStringLiteral("action_create"), QStringLiteral("NEU")},
          {QStringLiteral("action_modify"), QStringLiteral("BEARBEITEN")},
          {QStringLiteral("action_delete"), QStringLiteral("LÖSCHEN")},
          {QStringLiteral("showAll"), QStringLiteral("Alles anzeigen")},
          {QStringLiteral("allProposals"), QStringLiteral("Alle %1 Vorschläge anzeigen")},
          {QStringLiteral("close"), QStringLiteral("Schließen")}}},
        {QStringLiteral("fr"),
         {{QStringLiteral("title"), QStringLiteral("Assistant du site")},
          {QStringLiteral("phase1Note"),
           QStringLiteral("Aperçu seulement : les modifications sont proposées, rien n'est "
                          "encore enregistré.")},
          {QStringLiteral("emptyTitle"), QStringLiteral("Décrivez votre modification en détail")},
          {QStringLiteral("emptySub"),
           QStringLiteral("Ex. : \u00AB Ajoute une page À propos en italien et en anglais \u00BB")},
          {QStringLiteral("hint"), QStringLiteral("Demandez une modification\u2026")},
          {QStringLiteral("thinking"), QStringLiteral("Réflexion\u2026")},
          {QStringLiteral("done"), QStringLiteral("Voici les modifications proposées.")},
          {QStringLiteral("usedToday"), QStringLiteral("Utilisé aujourd'hui")},
          {QStringLiteral("noDrive"), QStringLiteral("Connectez d'abord un site.")},
          {QStringLiteral("errorGeneric"), QStringLiteral("Une erreur s'est produite. Réessayez.")},
          {QStringLiteral("before"), QStringLiteral("Actuel")},
          {QStringLiteral("after"), QStringLiteral("Proposé")},
          {QStringLiteral("apply"), QStringLiteral("Appliquer")},
          {QStringLiteral("applySoon"),
           QStringLiteral("L'application des modifications arrive bientôt.")},
          {QStringLiteral("action_create"), QStringLiteral("NOUVEAU")},
          {QStringLiteral("action_modify"), QStringLiteral("MODIFIER")},
          {QStringLiteral("action_delete"), QStringLiteral("SUPPRIMER")},
          {QStringLiteral("showAll"), QStringLiteral("Tout afficher")},
          {QStringLiteral("allProposals"), QStringLiteral("Afficher les %1 propositions")},
          {QStringLiteral("close"), QStringLiteral("Fermer")}}},
        {QStringLiteral("es"),
         {{QStringLiteral("title"), QStringLiteral("Asistente del sitio")},
          {QStringLiteral("phase1Note"),
           QStringLiteral("Solo vista previa: los cambios se proponen, todavía no se guarda "
                          "nada.")},
          {QStringLiteral("emptyTitle"), QStringLiteral("Describe tu cambio en detalle")},
          {QStringLiteral("emptySub"),
           QStringLiteral("Ej.: \u201CAñade una página Sobre nosotros en italiano e inglés\u201D")},
          {QStringLiteral("hint"), QStringLiteral("Pide un cambio\u2026")},
          {QStringLiteral("thinking"), QStringLiteral("Pensando\u2026")},
          {QStringLiteral("done"), QStringLiteral("Estos son los cambios propuestos.")},
          {QStringLiteral("usedToday"), QStringLiteral("Usado hoy")},
          {QStringLiteral("noDrive"), QStringLiteral("Conecta primero un sitio.")},
          {QStringLiteral("errorGeneric"), QStringLiteral("Algo salió mal. Inténtalo de nuevo.")},
          {QStringLiteral("before"), QStringLiteral("Actual")},
          {QStringLiteral("after"), QStringLiteral("Propuesto")},
          {QStringLiteral("apply"), QStringLiteral("Aplicar")},
          {QStringLiteral("applySoon"), QStringLiteral("Aplicar cambios llegará pronto.")},
          {QStringLiteral("action_create"), QStringLiteral("NUEVO")},
          {QStringLiteral("action_modify"), QStringLiteral("EDITAR")},
          {QStringLiteral("action_delete"), QStringLiteral("ELIMINAR")},
          {QStringLiteral("showAll"), QStringLiteral("Mostrar todo")},
          {QStringLiteral("allProposals"), QStringLiteral("Mostrar las %1 propuestas")},
          {QStringLiteral("close"), QStringLiteral("Cerrar")}}},
        {QStringLiteral("pt"),
         {{QStringLiteral("title"), QStringLiteral("Assistente do site")},
          {QStringLiteral("phase1Note"),
           QStringLiteral("Apenas pré-visualização: as alterações são propostas, nada é "
                          "guardado ainda.")},
          {QStringLiteral("emptyTitle"), QStringLiteral("Descreva a sua alteração em detalhe")},
          {QStringLiteral("emptySub"),
           QStringLiteral("Ex.: \u201CAdicione uma página Sobre nós em italiano e inglês\u201D")},
          {QStringLiteral("hint"), QStringLiteral("Peça uma alteração\u2026")},
          {QStringLiteral("thinking"), QStringLiteral("A pensar\u2026")},
          {QStringLiteral("done"), QStringLiteral("Aqui estão as alterações propostas.")},
          {QStringLiteral("usedToday"), QStringLiteral("Usado hoje")},
          {QStringLiteral("noDrive"), QStringLiteral("Ligue primeiro um site.")},
          {QStringLiteral("errorGeneric"), QStringLiteral("Algo correu mal. Tente novamente.")},
          {QStringLiteral("before"), QStringLiteral("Atual")},
          {QStringLiteral("after"), QStringLiteral("Proposto")},
          {QStringLiteral("apply"), QStringLiteral("Aplicar")},
          {QStringLiteral("applySoon"), QStringLiteral("Aplicar alterações chegará em breve.")},
          {QStringLiteral("action_create"), QStringLiteral("NOVO")},
          {QStringLiteral("action_modify"), QStringLiteral("EDITAR")},
          {QStringLiteral("action_delete"), QStringLiteral("ELIMINAR")},
          {QStringLiteral("showAll"), QStringLiteral("Mostrar tudo")},
          {QStringLiteral("allProposals"), QStringLiteral("Mostrar as %1 propostas")},
          {QStringLiteral("close"), QStringLiteral("Fechar")}}},
    };
    // Returns a reference to the static, so callers may hold on to it for the rest of the program.
    return all;
}
} // namespace

// Resolves in three steps: the table for `lang`, otherwise English; then `key` in that table; then
// `key` in English; and finally `key` itself.
QString DroviChatTexts::get(const QString& lang, const QString& key) {
    const QHash<QString, Table>& all = tables();
    // English is fetched first because it serves both as the table for an unknown language and as
    // the second place to look for a key.
    const Table& english = all[QStringLiteral("en")];
    // constFind looks the language up without adding an entry for it.
    const auto language = all.constFind(lang);
    // An unlisted language such as "ja" reads from English, so get("ja", "title") gives "Site
    // assistant".
    const Table& table = language == all.constEnd() ? english : *language;
    // A hit in the chosen table ends the lookup; get("it", "close") gives "Chiudi".
    if (const auto it = table.constFind(key); it != table.constEnd()) {
        return *it;
    }
    // A key absent from the chosen table is looked up in English. If English lacks it too, the key
    // is returned as the text: get("fr", "nope") gives "nope", so a misspelt key shows up on
    // screen instead of an empty string.
    return english.value(key, key);
}
