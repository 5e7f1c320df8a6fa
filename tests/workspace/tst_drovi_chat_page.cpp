/*
 * Tests the site assistant chat page on screen and its helpers: language texts, proposal cards,
 * code blocks, the history sent with each question, and failures. init builds a fresh TestEnv and
 * FakeBackend, with a FakeDroviApi on top, before every slot, and cleanup tears them down. Each
 * test queues a reply on FakeDroviApi, calls ask to type and press Return, and then reads the
 * page's bubbles and messages alongside the questions FakeDroviApi received. Some slots also test
 * static parts on their own: DroviChatTexts::get, CodeBlock::cut and DroviChatPage::history.
 */
#include "core/localization/translation_scope.h"
#include "core/registry.h"
#include "core/ui/app_bar.h"
#include "core/ui/app_button.h"
#include "core/ui/navigator.h"
#include "core/ui/selectable_text_dialog.h"
#include "drive/webdav_service.h"
#include "support/await_task.h"
#include "support/fake_backend.h"
#include "support/fake_drovi_api.h"
#include "support/screen_window.h"
#include "support/test_env.h"
#include "workspace/screens/chat_bubble.h"
#include "workspace/screens/code_block.h"
#include "workspace/screens/drovi_chat_page.h"
#include "workspace/screens/drovi_chat_texts.h"
#include "workspace/screens/elided_label.h"
#include "workspace/screens/growing_input.h"
#include "workspace/screens/lazy_row_list.h"
#include "workspace/screens/proposal_card.h"
#include "workspace/screens/proposal_list_dialog.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using Proposal = FakeDroviApi::Proposal;

// The site assistant chat on screen over the stand-in backend: what is sent, what each answer
// shows, and the page's own texts.
class TestDroviChatPage : public QObject {
    Q_OBJECT

private slots:
    // Runs before every slot, so no test sees another's backend, settings or connected site.
    void init();
    // Runs after every slot and undoes init in an order that matters; see its body.
    void cleanup();

    // Texts straight from DroviChatTexts, without a page.
    void texts_data();
    void texts();
    void pageFollowsTheLanguage_data();
    void pageFollowsTheLanguage();
    // Inputs that hold no visible text must send nothing.
    void nothingIsSentFor_data();
    void nothingIsSentFor();
    void withoutASiteTheQuestionStays();
    void aQuestionAndItsAnswer();
    void whileAnAnswerIsAwaitedNothingMoreIsSent();
    void emptyReplyWithTwoProposalsAndWarnings();
    void proposalLook_data();
    void proposalLook();
    void unfolding_data();
    void unfolding();
    void cut_data();
    void cut();
    void aLongProposalIsCut();
    void aLongTextIsCutAndShownWholeApart_data();
    void aLongTextIsCutAndShownWholeApart();
    void manyProposalsOpenApart();
    void theCodeBoxIsOneTintThroughout_data();
    void theCodeBoxIsOneTintThroughout();
    // With thirteen questions, the history sent with the last is cut to the latest twenty turns.
    void theThirteenthQuestionCarriesTheLatestTwentyTurns();
    void history_data();
    void history();
    void failures_data();
    void failures();
    // An answer whose JSON carries no usage still fills the counter, with zeros.
    void answerWithoutUsageShowsZero();
    void closingThePageDropsTheLateAnswer();
    void bubblesStayWithin82PercentOfTheWindow();
    void markupIsShownAsText();
    void theFieldGrowsToFourLines();
    void theFieldIsRounded_data();
    void theFieldIsRounded();
    void screenshots_data();
    void screenshots();

private:
    // Opens a fresh page; with `site` the drive is connected to site 501.
    DroviChatPage* open(bool site = true);
    void ask(const QString& text);
    ChatBubble* bubble(int row) const;

    // Held in unique_ptr fields so init and cleanup can rebuild and drop them in a set order,
    // rather than rely on declaration order.
    std::unique_ptr<TestEnv> _env;
    std::unique_ptr<FakeBackend> _backend;
    std::unique_ptr<FakeDroviApi> _api;
    std::unique_ptr<ScreenWindow> _window;
    // QPointer turns null once the page is deleted, which closingThePageDropsTheLateAnswer waits
    // for.
    QPointer<DroviChatPage> _page;
};

// The backend must act as the API host before FakeDroviApi is built on it; resetting WebDAVService
// leaves no site connected from an earlier test.
void TestDroviChatPage::init() {
    _env = std::make_unique<TestEnv>();
    _backend = std::make_unique<FakeBackend>();
    _backend->useAsApiHost();
    _api = std::make_unique<FakeDroviApi>(*_backend);
    WebDAVService::resetInstance();
}

// The window goes first, so the page and its pending request die before the API and backend they
// use; the translation scope is cleared so an installed language does not reach the next test; the
// environment goes last.
void TestDroviChatPage::cleanup() {
    _window.reset();
    _api.reset();
    _backend.reset();
    WebDAVService::resetInstance();
    TranslationScope::instance().clear();
    _env.reset();
}

// With a site, the four settings describe site 501 and WebDAVService::init reads them back, so the
// page finds a connected drive. The window is built only on the first call of a test and reused
// after that; a plain widget is shown first as the screen beneath, which the navigator can pop
// back to.
DroviChatPage* TestDroviChatPage::open(bool site) {
    if (site) {
        auto& settings = _env->settings();
        settings.setString(QStringLiteral("webdav_url"), QStringLiteral("http://127.0.0.1:9/"));
        settings.setString(QStringLiteral("webdav_user"), QStringLiteral("bottega.quelta.example"));
        settings.setString(QStringLiteral("webdav_page_id"), QStringLiteral("501"));
        settings.setString(QStringLiteral("webdav_label"), QStringLiteral("Bottega"));
        awaitTask(WebDAVService::instance().init());
    }
    if (!_window) {
        _window = std::make_unique<ScreenWindow>();
        _window->show(new QWidget); // the drive browser beneath
    }
    _page = new DroviChatPage;
    _window->show(_page);
    return _page;
}

// Return in the input is what sends; the text is set first and only then is the key pressed.
void TestDroviChatPage::ask(const QString& text) {
    _page->input()->setPlainText(text);
    QTest::keyClick(_page->input(), Qt::Key_Return);
}

// qobject_cast returns null while the row is not built yet or is not a bubble, which is why
// callers poll it with QTRY_VERIFY.
ChatBubble* TestDroviChatPage::bubble(int row) const {
    return qobject_cast<ChatBubble*>(_page->list()->rowWidget(row));
}

// Rows cover translated languages, languages that read English (zh, ja, fi), an unknown key
// returned as it stands, and an empty language, which reads English.
void TestDroviChatPage::texts_data() {
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    QTest::newRow("en title") << "en"
                              << "title"
                              << "Site assistant";
    QTest::newRow("en done") << "en"
                             << "done"
                             << "Here are the proposed changes.";
    QTest::newRow("en badge") << "en"
                              << "action_delete"
                              << "DELETE";
    QTest::newRow("it title") << "it"
                              << "title"
                              << "Assistente del sito";
    QTest::newRow("it noDrive") << "it"
                                << "noDrive"
                                << "Collega prima un sito.";
    QTest::newRow("de hint") << "de"
                             << "hint"
                             << "Bitte um eine Änderung…";
    QTest::newRow("fr apply") << "fr"
                              << "apply"
                              << "Appliquer";
    QTest::newRow("es thinking") << "es"
                                 << "thinking"
                                 << "Pensando…";
    QTest::newRow("pt before") << "pt"
                               << "before"
                               << "Atual";
    QTest::newRow("zh reads English") << "zh"
                                      << "noDrive"
                                      << "Connect a site first.";
    QTest::newRow("ja reads English") << "ja"
                                      << "title"
                                      << "Site assistant";
    QTest::newRow("fi reads English") << "fi"
                                      << "usedToday"
                                      << "Used today";
    QTest::newRow("unknown key") << "it"
                                 << "action_rename"
                                 << "action_rename";
    QTest::newRow("empty language") << ""
                                    << "after"
                                    << "Proposed";
}

void TestDroviChatPage::texts() {
    QFETCH(QString, lang);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QCOMPARE(DroviChatTexts::get(lang, key), text);
}

// Chinese and Finnish have no texts of their own, so their rows expect the English title and hint.
void TestDroviChatPage::pageFollowsTheLanguage_data() {
    QTest::addColumn<QLocale::Language>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hint");

    QTest::newRow("Italian") << QLocale::Italian << "Assistente del sito"
                             << "Chiedi una modifica…";
    QTest::newRow("German") << QLocale::German << "Website-Assistent"
                            << "Bitte um eine Änderung…";
    QTest::newRow("Chinese") << QLocale::Chinese << "Site assistant"
                             << "Ask for a change…";
    QTest::newRow("Finnish") << QLocale::Finnish << "Site assistant"
                             << "Ask for a change…";
}

void TestDroviChatPage::pageFollowsTheLanguage() {
    QFETCH(QLocale::Language, language);
    QFETCH(QString, title);
    QFETCH(QString, hint);
    // The language is installed before the page is built, so the page reads it when it is made.
    TranslationScope::instance().install(S(QLocale(language)));
    open();
    QCOMPARE(_page->appBar()->title(), title);
    QCOMPARE(_page->input()->placeholderText(), hint);
}

void TestDroviChatPage::nothingIsSentFor_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << "";
    QTest::newRow("blanks and line breaks") << "   \n\t \n ";
}

// Both the send button and Return are tried; the 50 ms wait gives a wrongly sent question time to
// reach the API before the check that none did.
void TestDroviChatPage::nothingIsSentFor() {
    QFETCH(QString, text);
    open();
    _page->input()->setPlainText(text);
    QTest::mouseClick(_page->sendButton(), Qt::LeftButton);
    QTest::keyClick(_page->input(), Qt::Key_Return);
    QTest::qWait(50);
    QVERIFY(_api->questions().isEmpty());
    QCOMPARE(_page->input()->toPlainText(), text);
    QVERIFY(_page->messages().isEmpty());
    QVERIFY(_page->emptyState()->isVisible());
}

// Without a site the page shows a red snack and keeps the question in the field, so it can be sent
// once a site is connected.
void TestDroviChatPage::withoutASiteTheQuestionStays() {
    open(false);
    ask(QStringLiteral("Make the title blue"));
    QCOMPARE(_window->snack(), QStringLiteral("Connect a site first."));
    QCOMPARE(_window->snackBackground(), QColor(0xDC2626));
    QCOMPARE(_page->input()->toPlainText(), QStringLiteral("Make the title blue"));
    QVERIFY(_page->messages().isEmpty());
    QTest::qWait(50);
    QVERIFY(_api->questions().isEmpty());
}

void TestDroviChatPage::aQuestionAndItsAnswer() {
    open();
    QVERIFY(_page->emptyState()->isVisible());
    QCOMPARE(_page->appBar()->subtitle(), QString());
    // The 300 ms delay holds the page in its sending state long enough to check it; 3 and 50 come
    // back as the subtitle "Used today: 3 / 50".
    _api->queueReply(
        FakeDroviApi::answer(QStringLiteral("Sure, done."), {}, {}, 3, 50).after(300ms));
    // The blanks around the question are trimmed, both in the bubble and in the message sent.
    ask(QStringLiteral("  Add a contact page  "));

    QVERIFY(_page->sending());
    QVERIFY(!_page->sendButton()->isEnabled());
    QCOMPARE(_page->input()->toPlainText(), QString());
    QVERIFY(_page->list()->isVisible());
    // While waiting there are two rows; once answered there are still two, because the answer
    // takes the place of the thinking row.
    QCOMPARE(_page->list()->rowCount(), 2); // the question, then the thinking row
    QTRY_VERIFY(bubble(0));
    QVERIFY(bubble(0)->isUser());
    QCOMPARE(bubble(0)->textLabel()->text(), QStringLiteral("Add a contact page"));
    // The question's bubble sits right of its row's middle, the answer's left of it.
    QVERIFY(bubble(0)->bubble()->geometry().center().x() > bubble(0)->width() / 2);
    QWidget* thinking = _page->list()->rowWidget(1);
    QVERIFY(thinking);
    QCOMPARE(thinking->objectName(), QStringLiteral("thinkingRow"));
    QVERIFY(thinking->findChild<QLabel*>()->text() == QStringLiteral("Thinking…"));

    QTRY_VERIFY(!_page->sending());
    QCOMPARE(_page->list()->rowCount(), 2);
    QTRY_VERIFY(bubble(1));
    QVERIFY(!bubble(1)->isUser());
    QCOMPARE(bubble(1)->textLabel()->text(), QStringLiteral("Sure, done."));
    QVERIFY(bubble(1)->bubble()->geometry().center().x() < bubble(1)->width() / 2);
    QCOMPARE(_page->appBar()->subtitle(), QStringLiteral("Used today: 3 / 50"));
    QVERIFY(_page->sendButton()->isEnabled());
    const FakeDroviApi::Question question = _api->questions().value(0);
    QCOMPARE(question.message, QStringLiteral("Add a contact page"));
    QCOMPARE(question.pageId, QStringLiteral("501"));
    // The first question goes out with an empty history, serialized as "[]".
    QCOMPARE(question.history, QStringLiteral("[]"));
}

// A second ask while the first waits does nothing: its text stays in the field, the button stays
// disabled and the field stays editable, so only one question reaches the API and only two
// messages exist.
void TestDroviChatPage::whileAnAnswerIsAwaitedNothingMoreIsSent() {
    open();
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("ok")).after(400ms));
    ask(QStringLiteral("First"));
    QVERIFY(_page->sending());
    ask(QStringLiteral("Second"));
    QCOMPARE(_page->input()->toPlainText(), QStringLiteral("Second"));
    QVERIFY(!_page->sendButton()->isEnabled());
    QVERIFY(!_page->input()->isReadOnly());
    QTRY_VERIFY(!_page->sending());
    QCOMPARE(_api->questions().size(), 1);
    QCOMPARE(_page->messages().size(), 2);
    QCOMPARE(_page->input()->toPlainText(), QStringLiteral("Second"));
}

void TestDroviChatPage::emptyReplyWithTwoProposalsAndWarnings() {
    open();
    // An empty reply text; the second proposal has an empty reason and no current content.
    _api->queueReply(
        FakeDroviApi::answer(QString(),
                             {{"index.html", "modify", "New title", "<h1>Old</h1>", "<h1>New</h1>"},
                              {"about.html", "create", "", std::nullopt, "<p>About</p>"}},
                             {"Check the links", "Images are large"}, 1, 5));
    ask(QStringLiteral("Rework the site"));
    QTRY_VERIFY(!_page->sending());
    QTRY_VERIFY(bubble(1));
    ChatBubble* answer = bubble(1);
    // The empty reply is shown as the stock text for proposed changes.
    QCOMPARE(answer->textLabel()->text(), QStringLiteral("Here are the proposed changes."));
    QCOMPARE(answer->cards().size(), 2);
    QCOMPARE(answer->warnings().size(), 2);
    QCOMPARE(answer->warnings()[0]->text(), QStringLiteral("Check the links"));
    // Text, then the cards in order, then the warnings.
    const int textY = answer->textLabel()->geometry().y();
    const int card0 = answer->cards()[0]->geometry().y();
    const int card1 = answer->cards()[1]->geometry().y();
    QVERIFY(textY < card0 && card0 < card1);
    // The warning is mapped into the bubble's coordinates, so its top can be compared with the
    // cards' geometry.
    QVERIFY(card1 < answer->warnings()[0]->mapTo(answer->bubble(), QPoint()).y());
    QCOMPARE(answer->cards()[0]->findChild<ElidedLabel*>("proposalPath")->text(),
             QStringLiteral("index.html"));
    QCOMPARE(answer->cards()[0]->findChild<QLabel*>("proposalReason")->text(),
             QStringLiteral("New title"));
    // A proposal with an empty reason gets no reason label at all.
    QVERIFY(!answer->cards()[1]->findChild<QLabel*>("proposalReason"));
    // The answer's turn in the next history is the text shown.
    ask(QStringLiteral("Thanks"));
    QTRY_COMPARE(_api->questions().size(), 2);
    // The answer's turn in the next history is the stock text it showed, not the empty reply it
    // came with.
    QCOMPARE(_api->questions()[1].historyTexts,
             (QStringList{"Rework the site", "Here are the proposed changes."}));
}

void TestDroviChatPage::proposalLook_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QColor>("accent");

    QTest::newRow("delete") << "delete"
                            << "DELETE" << QColor(0xDC2626);
    QTest::newRow("create") << "create"
                            << "NEW" << QColor(0x16A34A);
    QTest::newRow("modify") << "modify"
                            << "EDIT" << QColor(0x3EABDF);
    // An unknown action shows its key as the badge, the same fallback as the texts' unknown key,
    // and takes the accent of an edit.
    QTest::newRow("unknown") << "rename"
                             << "action_rename" << QColor(0x3EABDF);
}

void TestDroviChatPage::proposalLook() {
    QFETCH(QString, action);
    QFETCH(QString, badge);
    QFETCH(QColor, accent);
    open();
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("One change"),
                                          {{"css/site.css", action, "", std::nullopt, "a{}"}}));
    ask(QStringLiteral("Go"));
    QTRY_VERIFY(bubble(1));
    ProposalCard* card = bubble(1)->cards().value(0);
    QVERIFY(card);
    QCOMPARE(card->badge()->text(), badge);
    QCOMPARE(ProposalCard::accent(action), accent);
    // The accent shows in the border, at 40 %, and in the badge's text and patch, at 15 %.
    QColor border = accent;
    border.setAlphaF(0.4F);
    QCOMPARE(card->borderColor(), border);
    QCOMPARE(card->badge()->palette().color(QPalette::WindowText), accent);
    // Painted over the card's ground the accent keeps its hue.
    const auto tinted = [&accent](const QColor& painted) {
        const int turn = std::abs(painted.hue() - accent.hue());
        return std::min(turn, 360 - turn) <= 8 && painted.saturation() > 15;
    };
    const QImage cardShot = card->grab().toImage();
    // The card's top row is its border and must be tinted; three pixels down is the card's ground,
    // which must not be.
    const QColor edge = cardShot.pixelColor(cardShot.width() / 2, 0);
    const QColor inside = cardShot.pixelColor(cardShot.width() / 2, 3);
    QVERIFY2(tinted(edge), qPrintable(edge.name()));
    QVERIFY2(!tinted(inside), qPrintable(inside.name()));
    const QImage badgeShot = card->badge()->grab().toImage();
    // One pixel in from the badge's left edge, halfway down, lies in its tinted patch.
    const QColor patch = badgeShot.pixelColor(1, badgeShot.height() / 2);
    QVERIFY2(tinted(patch), qPrintable(patch.name()));
    // Cards start folded.
    QVERIFY(!card->unfolded());
}

void TestDroviChatPage::unfolding_data() {
    QTest::addColumn<bool>("hasBefore");
    QTest::addColumn<bool>("hasAfter");
    QTest::addColumn<QStringList>("blocks");

    // After content is labelled "Proposed" and before content "Current"; when both exist, Proposed
    // comes first.
    QTest::newRow("both") << true << true << QStringList{"Proposed", "Current"};
    QTest::newRow("after only") << false << true << QStringList{"Proposed"};
    QTest::newRow("before only") << true << false << QStringList{"Current"};
    QTest::newRow("neither") << false << false << QStringList();
}

void TestDroviChatPage::unfolding() {
    QFETCH(bool, hasBefore);
    QFETCH(bool, hasAfter);
    QFETCH(QStringList, blocks);
    open();
    Proposal proposal{"index.html", "modify", "why",
                      hasBefore ? std::optional<QString>("old text") : std::nullopt,
                      hasAfter ? std::optional<QString>("new text") : std::nullopt};
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("x"), {proposal}));
    ask(QStringLiteral("Go"));
    QTRY_VERIFY(bubble(1));
    // The folded height is kept, so folding again can be checked to restore it exactly.
    const int folded = bubble(1)->height();
    // Code blocks and the apply button appear only when the card unfolds.
    QVERIFY(bubble(1)->cards()[0]->findChildren<CodeBlock*>().isEmpty());
    QVERIFY(!bubble(1)->cards()[0]->applyButton());

    QTest::mouseClick(bubble(1)->cards()[0]->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(1) && bubble(1)->cards()[0]->unfolded());
    ProposalCard* card = bubble(1)->cards()[0];
    QStringList labels;
    QList<int> ys;
    for (CodeBlock* block : card->findChildren<CodeBlock*>()) {
        labels << block->findChild<QLabel*>("codeLabel")->text();
        ys << block->y();
    }
    // Order is checked only when both blocks exist.
    if (ys.size() == 2) {
        QVERIFY(ys[0] < ys[1]);
    }
    QCOMPARE(labels, blocks);
    QVERIFY(card->applyButton());
    // The apply button exists but is disabled, with a tooltip saying applying is coming soon; the
    // cast to QPushButton relies on its type.
    QVERIFY(!card->applyButton()->isEnabled());
    QCOMPARE(static_cast<QPushButton*>(card->applyButton())->text(), QStringLiteral("Apply"));
    QCOMPARE(card->applyButton()->toolTip(), QStringLiteral("Applying changes is coming soon."));
    QVERIFY(bubble(1)->height() > folded);

    // A second tap folds it again.
    QTest::mouseClick(card->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(1) && !bubble(1)->cards()[0]->unfolded());
    // Folding again gives back exactly the folded height.
    QCOMPARE(bubble(1)->height(), folded);
}

void TestDroviChatPage::cut_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");

    // The cut is at 4000 UTF-16 units: 4000 stay whole, 4001 become the first 4000 followed by
    // "\n…".
    const QString a4000(4000, u'a');
    QTest::newRow("short") << QStringLiteral("body {}") << QStringLiteral("body {}");
    QTest::newRow("exactly 4000") << a4000 << a4000;
    QTest::newRow("4001") << a4000 + u'b' << a4000 + QStringLiteral("\n…");
    const QString emoji = QStringLiteral("😀"); // two code units
    // 3999 letters put the emoji in units 4000 and 4001, so a cut at 4000 would split the pair;
    // the expected text keeps only the 3999 letters.
    const QString pairAcross = QString(3999, u'a') + emoji + QStringLiteral("tail");
    QTest::newRow("pair across the cut")
        << pairAcross << QString(3999, u'a') + QStringLiteral("\n…");
    // With 3998 letters the emoji fills units 3999 and 4000, so it is kept whole within the first
    // 4000.
    const QString pairBefore = QString(3998, u'a') + emoji + QStringLiteral("tail");
    QTest::newRow("pair just before the cut")
        << pairBefore << pairBefore.left(4000) + QStringLiteral("\n…");
}

void TestDroviChatPage::cut() {
    QFETCH(QString, code);
    QFETCH(QString, shown);
    QCOMPARE(CodeBlock::cut(code), shown);
}

void TestDroviChatPage::aLongProposalIsCut() {
    open();
    QString content;
    // Numbered lines are added until at least 5000 units, then truncated to exactly 5000, so the
    // cut at 4000 is certain to apply.
    for (int i = 0; content.size() < 5000; ++i) {
        content += QStringLiteral("<p>line %1 of a long page</p>\n").arg(i);
    }
    content.truncate(5000);
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("Long"),
                                          {{"long.html", "create", "", std::nullopt, content}}));
    ask(QStringLiteral("Go"));
    QTRY_VERIFY(bubble(1));
    QTest::mouseClick(bubble(1)->cards()[0]->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(1) && bubble(1)->cards()[0]->unfolded());
    CodeBlock* block = bubble(1)->cards()[0]->findChild<CodeBlock*>();
    QCOMPARE(block->shownCode(), content.left(4000) + QStringLiteral("\n…"));
    // Long lines scroll sideways rather than wrap.
    _api->queueReply(FakeDroviApi::answer(
        QStringLiteral("Wide"), {{"wide.css", "modify", "", std::nullopt, QString(600, u'x')}}));
    ask(QStringLiteral("Wide"));
    QTRY_VERIFY(bubble(3));
    QTest::mouseClick(bubble(3)->cards()[0]->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(3) && bubble(3)->cards()[0]->unfolded());
    // QPointer, so the QTRY below reads null rather than a deleted widget if the scroll area goes
    // away.
    QPointer<QScrollArea> box = bubble(3)->cards()[0]->findChild<CodeBlock*>()->scrollArea();
    QTRY_VERIFY(box && box->horizontalScrollBar()->maximum() > 0);
}

void TestDroviChatPage::aLongTextIsCutAndShownWholeApart_data() {
    QTest::addColumn<bool>("refused");
    QTest::addColumn<int>("size");
    QTest::newRow("answer of 1 MiB") << false << (1 << 20);
    QTest::newRow("refusal of 1 MiB") << true << (1 << 20);
    // Exactly maxUnits is the largest text shown without a cut.
    QTest::newRow("answer just short enough") << false << int(CodeBlock::maxUnits);
}

void TestDroviChatPage::aLongTextIsCutAndShownWholeApart() {
    QFETCH(bool, refused);
    QFETCH(int, size);
    QString text;
    // Numbered words are added until the size is reached, then cut back to it exactly.
    for (int i = 0; text.size() < size; ++i) {
        text += QStringLiteral("word%1 ").arg(i);
    }
    text.truncate(size);
    open();
    _api->queueReply(refused ? FakeDroviApi::refusal(text) : FakeDroviApi::answer(text));
    ask(QStringLiteral("long"));
    QTRY_VERIFY(!_page->sending());
    QTRY_VERIFY(bubble(1));
    // The stored message keeps the whole text even when the bubble shows it cut.
    QCOMPARE(_page->messages()[1].text, text);
    QPushButton* showAll = bubble(1)->showAllButton();
    // At or under maxUnits the label shows the whole text and there is no Show all button, so the
    // test ends here.
    if (size <= CodeBlock::maxUnits) {
        QCOMPARE(bubble(1)->textLabel()->text(), text);
        QVERIFY(!showAll);
        return;
    }
    // Over the bound the label shows what CodeBlock::cut returns, and Show all opens a selectable
    // dialog with the whole text.
    QCOMPARE(bubble(1)->textLabel()->text(), CodeBlock::cut(text));
    QVERIFY(showAll && showAll->isVisible());
    QCOMPARE(showAll->text(), QStringLiteral("Show all"));
    QTest::mouseClick(showAll, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<SelectableTextDialog*>(_window->dialog()));
    auto* whole = qobject_cast<SelectableTextDialog*>(_window->dialog());
    QCOMPARE(whole->text(), text);
    QTest::mouseClick(ScreenWindow::action(whole, "Close"), Qt::LeftButton);
    QTRY_VERIFY(!_window->dialog());
}

void TestDroviChatPage::manyProposalsOpenApart() {
    // Five more than the bubble shows, so it caps its cards at shownCards and offers a button
    // naming the full count.
    const int count = int(ChatBubble::shownCards) + 5;
    QList<Proposal> proposals;
    for (int i = 0; i < count; ++i) {
        proposals.append({QStringLiteral("pages/p%1.html").arg(i), QStringLiteral("modify"),
                          QStringLiteral("Reason %1").arg(i), QStringLiteral("old %1").arg(i),
                          QStringLiteral("new %1").arg(i)});
    }
    open();
    _api->queueReply(FakeDroviApi::answer(QString(), proposals));
    ask(QStringLiteral("many"));
    QTRY_VERIFY(!_page->sending());
    QTRY_VERIFY(bubble(1));
    QCOMPARE(_page->messages()[1].response->proposals.size(), count);
    QCOMPARE(bubble(1)->cards().size(), ChatBubble::shownCards);
    QPushButton* all = bubble(1)->allProposalsButton();
    QVERIFY(all && all->isVisible());
    QCOMPARE(all->text(), QStringLiteral("Show all %1 proposals").arg(count));
    QTest::mouseClick(all, Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<ProposalListDialog*>(_window->dialog()));
    auto* dialog = qobject_cast<ProposalListDialog*>(_window->dialog());
    LazyRowList* list = dialog->list();
    QCOMPARE(list->rowCount(), count);
    // The last card, built when scrolled into view, unfolds to its contents.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QTRY_VERIFY(qobject_cast<ProposalCard*>(list->rowWidget(count - 1)));
    auto* last = qobject_cast<ProposalCard*>(list->rowWidget(count - 1));
    QVERIFY(!last->unfolded());
    QTest::mouseClick(last->header(), Qt::LeftButton);
    QTRY_VERIFY(qobject_cast<ProposalCard*>(list->rowWidget(count - 1)) &&
                qobject_cast<ProposalCard*>(list->rowWidget(count - 1))->unfolded());
    QStringList shown;
    for (CodeBlock* block : list->rowWidget(count - 1)->findChildren<CodeBlock*>()) {
        shown.append(block->shownCode());
    }
    // Unfolded, the last card shows its proposed content above its current one.
    QCOMPARE(shown, (QStringList{QStringLiteral("new %1").arg(count - 1),
                                 QStringLiteral("old %1").arg(count - 1)}));
    QTest::mouseClick(ScreenWindow::action(dialog, "Close"), Qt::LeftButton);
    QTRY_VERIFY(!_window->dialog());
}

void TestDroviChatPage::theCodeBoxIsOneTintThroughout_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDroviChatPage::theCodeBoxIsOneTintThroughout() {
    QFETCH(bool, dark);
    // A window of its own, 700 × 300, in either theme; the block sits at the top of a layout with
    // a stretch below it.
    _window = std::make_unique<ScreenWindow>(dark, QSize(700, 300));
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    _window->show(holder);
    auto* block = new CodeBlock(QStringLiteral("Proposed"), QStringLiteral("<p>short</p>"), holder);
    layout->addWidget(block);
    layout->addStretch();
    // Over 400 px wide, so the short code leaves room to its right inside the box.
    QTRY_VERIFY(block->isVisible() && block->width() > 400);
    const QWidget* code = block->findChild<QWidget*>(QStringLiteral("code"));
    const QImage shot = block->grab().toImage();
    // Below the text inside the code's own area, and right of that area in the same box.
    const QPoint inCode = code->mapTo(block, QPoint(code->width() - 3, code->height() - 3));
    const QPoint besideCode(block->width() - 20, inCode.y());
    QVERIFY(besideCode.x() > inCode.x() + 20);
    QCOMPARE(shot.pixelColor(inCode), shot.pixelColor(besideCode));
}

void TestDroviChatPage::theThirteenthQuestionCarriesTheLatestTwentyTurns() {
    open();
    // Each answer is awaited before the next question, since questions asked while sending are
    // dropped.
    for (int i = 1; i <= 13; ++i) {
        _api->queueReply(FakeDroviApi::answer(QStringLiteral("answer %1").arg(i)));
        ask(QStringLiteral("question %1").arg(i));
        QTRY_VERIFY(!_page->sending());
    }
    const QList<FakeDroviApi::Question> questions = _api->questions();
    QCOMPARE(questions.size(), 13);
    const FakeDroviApi::Question& last = questions[12];
    QCOMPARE(last.message, QStringLiteral("question 13"));
    QStringList expected;
    QList<bool> roles;
    // The thirteenth question follows 24 turns (twelve questions, twelve answers); keeping the
    // latest twenty drops the first two pairs, leaving questions and answers 3 to 12, alternating
    // user and assistant.
    for (int i = 3; i <= 12; ++i) {
        expected << QStringLiteral("question %1").arg(i) << QStringLiteral("answer %1").arg(i);
        roles << true << false;
    }
    QCOMPARE(last.historyTexts, expected);
    QCOMPARE(last.historyIsUser, roles);
    // Below the bound, everything goes.
    QCOMPARE(questions[9].historyTexts.size(), 18);
    QCOMPARE(questions[9].historyTexts.first(), QStringLiteral("question 1"));
}

void TestDroviChatPage::history_data() {
    QTest::addColumn<QList<ChatMsg>>("messages");
    QTest::addColumn<QStringList>("texts");

    const DroviChatResponse answered;
    QTest::newRow("none") << QList<ChatMsg>{} << QStringList();
    // An assistant message without a response, here "Limit reached", is left out; one with a
    // response is kept.
    QTest::newRow("failed answer left out") << QList<ChatMsg>{{true, "q1", {}, {}},
                                                              {false, "Limit reached", {}, {}},
                                                              {true, "q2", {}, {}},
                                                              {false, "a2", answered, {}}}
                                            << QStringList{"q1", "q2", "a2"};
    QList<ChatMsg> many;
    // Thirty questions, each followed by a failure: with the failures gone, thirty questions
    // remain and the latest twenty are q10 to q29.
    for (int i = 0; i < 30; ++i) {
        many.append({true, QStringLiteral("q%1").arg(i), {}, {}});
        many.append({false, QStringLiteral("failed %1").arg(i), {}, {}});
    }
    QStringList last20;
    for (int i = 10; i < 30; ++i) {
        last20 << QStringLiteral("q%1").arg(i);
    }
    QTest::newRow("failures do not count towards the twenty") << many << last20;
}

void TestDroviChatPage::history() {
    QFETCH(QList<ChatMsg>, messages);
    QFETCH(QStringList, texts);
    QStringList got;
    for (const DroviChatTurn& turn : DroviChatPage::history(messages)) {
        got << turn.text;
    }
    QCOMPARE(got, texts);
}

void TestDroviChatPage::failures_data() {
    QTest::addColumn<FakeReply>("reply");
    QTest::addColumn<QString>("bubble");

    // A refusal at status 200 shows its own text; the same refusal at 500 shows "Request failed";
    // HTML, wrongly typed JSON, proposals as an object, or no answer within the bound all show the
    // generic message.
    QTest::newRow("ko at 200") << FakeDroviApi::refusal(QStringLiteral("Daily limit reached"))
                               << "Daily limit reached";
    QTest::newRow("ko at 500") << FakeDroviApi::refusal(QStringLiteral("Daily limit reached"), 500)
                               << "Request failed";
    QTest::newRow("not JSON") << FakeReply::withType("text/html", "<h1>502</h1>", 502)
                              << "Something went wrong. Try again.";
    QTest::newRow("wrong types") << FakeReply::json(
                                        R"({"result":"ok","feedback":{"reply":"x","warnings":7}})")
                                 << "Something went wrong. Try again.";
    QTest::newRow("proposals not a list")
        << FakeReply::json(R"({"result":"ok","feedback":{"reply":"x","proposals":{"path":"a"}}})")
        << "Something went wrong. Try again.";
    QTest::newRow("no answer within the bound")
        << FakeReply::neverAnswer() << "Something went wrong. Try again.";
}

void TestDroviChatPage::failures() {
    QFETCH(FakeReply, reply);
    QFETCH(QString, bubble);
    // The envelope's 30-second bound, scaled to 300 ms.
    Registry::instance().setTimeScale(0.01);
    open();
    _api->queueReply(reply);
    ask(QStringLiteral("first"));
    QVERIFY(_page->sending());
    // Ten seconds leaves room beyond the scaled bound for the reply that never comes.
    QTRY_VERIFY_WITH_TIMEOUT(!_page->sending(), 10000);
    QVERIFY(_page->sendButton()->isEnabled());
    // Two rows remain: the question and the failure bubble.
    QCOMPARE(_page->list()->rowCount(), 2); // the thinking row is gone
    QCOMPARE(_page->messages().size(), 2);
    QCOMPARE(_page->messages()[0].text, QStringLiteral("first"));
    QCOMPARE(_page->messages()[1].text, bubble);
    // A failure carries no response, and that is what keeps it out of the next history.
    QVERIFY(!_page->messages()[1].response);
    QCOMPARE(_page->appBar()->subtitle(), QString()); // no counter from a failure
    // The failure bubble stays out of the next history; the question stays in.
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("ok")));
    ask(QStringLiteral("second"));
    QTRY_VERIFY(!_page->sending());
    const QList<FakeDroviApi::Question> questions = _api->questions();
    // The next history holds only the first question, with the failure left out.
    QCOMPARE(questions.last().historyTexts, QStringList{"first"});
}

void TestDroviChatPage::answerWithoutUsageShowsZero() {
    open();
    // Usage absent from the JSON is shown as zero used of zero.
    _api->queueReply(FakeReply::json(R"({"result":"ok","feedback":{"reply":"hi"}})"));
    ask(QStringLiteral("hello"));
    QTRY_VERIFY(!_page->sending());
    QCOMPARE(_page->appBar()->subtitle(), QStringLiteral("Used today: 0 / 0"));
}

void TestDroviChatPage::closingThePageDropsTheLateAnswer() {
    open();
    // The 300 ms delay keeps the answer pending while the page is popped.
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("late answer")).after(300ms));
    ask(QStringLiteral("slow one"));
    QVERIFY(_page->sending());
    QVERIFY(_window->navigator()->pop());
    // Popping deletes the page; the QTRY waits for the QPointer to turn null.
    QTRY_VERIFY(_page.isNull());
    // One request on the backend shows the question was sent before the page went away.
    QTRY_COMPARE(_backend->requests().size(), 1);
    // 500 ms is past the 300 ms delay, so the answer has come back with no page left to take it.
    QTest::qWait(500); // the answer arrives after the page is gone
    DroviChatPage* again = open();
    QVERIFY(again->messages().isEmpty());
    QVERIFY(again->emptyState()->isVisible());
    // No label anywhere in the window may show the late answer, neither on the new page nor left
    // behind on the screen beneath.
    for (QLabel* label : _window->window().findChildren<QLabel*>()) {
        QVERIFY(!label->text().contains(QStringLiteral("late answer")));
    }
}

void TestDroviChatPage::bubblesStayWithin82PercentOfTheWindow() {
    open();
    const QString longText = QStringLiteral("A rather long question about the site ").repeated(20);
    _api->queueReply(FakeDroviApi::answer(QStringLiteral("Short.")));
    ask(longText);
    QTRY_VERIFY(!_page->sending());
    QTRY_VERIFY(bubble(0) && bubble(1));
    // The limit is 82 % of the window's width, truncated to whole pixels.
    const int limit = static_cast<int>(_window->window().width() * 0.82);
    QVERIFY(bubble(0)->bubble()->width() <= limit);
    // The long question's bubble may stretch to within 40 px of the limit, but no further than it.
    QVERIFY(bubble(0)->bubble()->width() > limit - 40); // a long text takes the room it may
    QVERIFY(bubble(1)->bubble()->width() < limit / 2);  // a short one only what it needs
    // The long question wraps onto more than three times the height of the short answer.
    QVERIFY(bubble(0)->textLabel()->height() > 3 * bubble(1)->textLabel()->height());
}

void TestDroviChatPage::markupIsShownAsText() {
    open();
    _api->queueReply(
        FakeDroviApi::answer(QStringLiteral("<b>bold?</b>"),
                             {{"<i>x</i>.html", "modify", "<u>why</u>", "<i>y</i>", "<b>x</b>"}},
                             {"<script>alert(1)</script>"}));
    ask(QStringLiteral("<h1>question</h1>"));
    QTRY_VERIFY(!_page->sending());
    QTRY_VERIFY(bubble(1));
    // Every label in both bubbles whose text holds a '<' must be plain text, so no tag is
    // rendered.
    for (ChatBubble* b : {bubble(0), bubble(1)}) {
        for (QLabel* label : b->findChildren<QLabel*>()) {
            if (label->text().contains(u'<')) {
                QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->text()));
            }
        }
    }
    QCOMPARE(bubble(1)->textLabel()->text(), QStringLiteral("<b>bold?</b>"));
    QCOMPARE(bubble(1)->warnings()[0]->text(), QStringLiteral("<script>alert(1)</script>"));
    // The proposed and the current content show their tags: the ink spans all eight characters,
    // not the one a rich-text reading would leave.
    QTest::mouseClick(bubble(1)->cards()[0]->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(1) && bubble(1)->cards()[0]->unfolded());
    const QList<QWidget*> codes = bubble(1)->cards()[0]->findChildren<QWidget*>("code");
    QCOMPARE(codes.size(), 2);
    // Each code area is scanned for the rightmost column with a dark pixel, gray under 128.
    for (QWidget* code : codes) {
        const QImage shot = code->grab().toImage();
        int inkEnd = -1;
        for (int x = 0; x < shot.width(); ++x) {
            for (int y = 0; y < shot.height(); ++y) {
                if (qGray(shot.pixel(x, y)) < 128) {
                    inkEnd = x;
                }
            }
        }
        // With a digit width of 7 px the ink must pass 10 + 7 × 7 = 59 px.
        const qreal cell = QFontMetricsF(code->font()).horizontalAdvance(u'0');
        QVERIFY2(inkEnd > 10 + 7 * cell, qPrintable(QString::number(inkEnd)));
    }
}

void TestDroviChatPage::theFieldGrowsToFourLines() {
    open();
    GrowingInput* input = _page->input();
    // One line at first; two lines make the field taller; seven lines show only four.
    const int one = input->height();
    QCOMPARE(input->visibleLines(), 1);
    input->setPlainText(QStringLiteral("a\nb"));
    QCOMPARE(input->visibleLines(), 2);
    QVERIFY(input->height() > one);
    input->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7"));
    QCOMPARE(input->visibleLines(), 4);
    const int four = input->height();
    input->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9"));
    // Nine lines keep the height of seven: four lines is the cap.
    QCOMPARE(input->height(), four);
    // Shift+Enter starts a line; it sends nothing.
    input->clear();
    QTest::keyClicks(input, QStringLiteral("x"));
    // Shift+Return adds a new line in the field instead of sending.
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(input->toPlainText(), QStringLiteral("x\n"));
    QVERIFY(_page->messages().isEmpty());
}

void TestDroviChatPage::theFieldIsRounded_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("one line") << "";
    QTest::newRow("four lines") << "1\n2\n3\n4";
}

void TestDroviChatPage::theFieldIsRounded() {
    QFETCH(QString, text);
    open();
    GrowingInput* input = _page->input();
    input->setPlainText(text);
    const QImage shot = input->grab().toImage();
    const QColor outline = input->outlineColor();
    // A pixel is near the outline when its red, green and blue differences add up to less than 60.
    const auto near = [&outline](const QColor& c) {
        return std::abs(c.red() - outline.red()) + std::abs(c.green() - outline.green()) +
                   std::abs(c.blue() - outline.blue()) <
               60;
    };
    const int w = shot.width();
    const int h = shot.height();
    // The outline runs along the straight parts of the edges...
    QVERIFY(near(shot.pixelColor(w / 2, 0)));
    QVERIFY(near(shot.pixelColor(w / 2, h - 1)));
    // (a pill's ends touch the sides in one point, half covered at most)
    QVERIFY(near(shot.pixelColor(0, h / 2)) || near(shot.pixelColor(1, h / 2)) ||
            near(shot.pixelColor(0, h / 2 - 1)));
    QVERIFY(near(shot.pixelColor(w - 1, h / 2)) || near(shot.pixelColor(w - 2, h / 2)) ||
            near(shot.pixelColor(w - 1, h / 2 - 1)));
    // ...and turns before the corners.
    for (const QPoint corner :
         {QPoint(0, 0), QPoint(3, 0), QPoint(0, 3), QPoint(w - 1, 0), QPoint(w - 4, 0),
          QPoint(0, h - 1), QPoint(3, h - 1), QPoint(w - 1, h - 1), QPoint(w - 1, h - 4)}) {

        // The corners, and points three pixels in along each edge from them, must not be outline,
        // which shows the edge curves.
        QVERIFY2(!near(shot.pixelColor(corner)), qPrintable(shot.pixelColor(corner).name()));
    }
}

void TestDroviChatPage::screenshots_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestDroviChatPage::screenshots() {
    QFETCH(bool, dark);
    // A 900 × 900 window in either theme, saved as chat-light.png or chat-dark.png.
    _window = std::make_unique<ScreenWindow>(dark, QSize(900, 900));
    _window->show(new QWidget);
    open();
    _api->queueReply(FakeDroviApi::answer(
        QString(),
        {{"index.html", "modify", "Puts the restaurant's name in the title",
          "<title>My site</title>\n<h1>Welcome</h1>",
          "<title>Trattoria da Mario</title>\n"
          "<link rel=\"stylesheet\" href=\"https://fonts.example/css2?family=Playfair+Display:"
          "wght@400;700&subset=latin,latin-ext&display=swap\">\n<h1>Benvenuti da Mario</h1>\n"
          "<img src=\"images/hero.jpg\" alt=\"Our dining room, with the wood-fired oven at the "
          "back\">"},
         {"old/promo.html", "delete", "The promotion has ended", "<p>Summer promo</p>",
          std::nullopt}},
        {"images/hero.jpg does not exist yet: upload it before applying"}, 4, 50));
    ask(QStringLiteral("Change the homepage title to Trattoria da Mario and add a hero image"));
    QTRY_VERIFY(!_page->sending());
    QTRY_VERIFY(bubble(1));
    // Both cards are unfolded so the shot shows their code.
    QTest::mouseClick(bubble(1)->cards()[0]->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(1) && bubble(1)->cards()[0]->unfolded());
    QTest::mouseClick(bubble(1)->cards()[1]->header(), Qt::LeftButton);
    QTRY_VERIFY(bubble(1) && bubble(1)->cards()[1]->unfolded());
    // The list must have stopped animating before the shot, then is scrolled to its top and given
    // 50 ms to paint.
    QTRY_VERIFY(!_page->list()->animating());
    _page->list()->verticalScrollBar()->setValue(0);
    QTest::qWait(50);
    QVERIFY(_window->saveShot(dark ? QStringLiteral("chat-dark.png")
                                   : QStringLiteral("chat-light.png")));
}

QTEST_MAIN(TestDroviChatPage)
#include "tst_drovi_chat_page.moc"
