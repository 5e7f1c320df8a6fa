// The service libraries, linked whole with neither Qt Gui nor Widgets: a widget used anywhere in
// them fails this program's link. Each case runs one service of its library here.
#include "auth/loopback_http_server.h"
#include "drive/agent_prompt.h"
#include "workspace/drovi_chat_response.h"

#include <QCborMap>
#include <QCoreApplication>
#include <QTcpSocket>
#include <QTest>

// Each slot runs one service from the linked libraries under QTEST_GUILESS_MAIN, so only a
// QCoreApplication exists while it works.
class TestServicesAlone : public QObject {
    Q_OBJECT

private slots:
    void aLoopbackServerAnswersWithoutAWindow();
    void theAgentInstructionsNameTheMountedFolder();
    void theAssistantsAnswerIsRead();
};

void TestServicesAlone::aLoopbackServerAnswersWithoutAWindow() {
    // This guards the premise of the whole program: if a Gui application were created here, the
    // cases would no longer show that the services run without one.
    QVERIFY(!QCoreApplication::instance()->inherits("QGuiApplication"));
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        // The handler echoes the request target as the body, so the body can only contain
        // "/done?code=1" if the request reached this handler.
        return LoopbackHttpServer::Response{200, "text/plain", request.target, false};
    });
    QVERIFY(server.listen());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("GET /done?code=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray answer;
    // The answer may arrive in pieces, so each poll appends to what was read before until the
    // echoed target shows up, for at most 10 s.
    QTRY_VERIFY_WITH_TIMEOUT((answer += socket.readAll()).contains("/done?code=1"), 10000);
    QVERIFY(answer.startsWith("HTTP/1.1 200"));
}

void TestServicesAlone::theAgentInstructionsNameTheMountedFolder() {
    // Only localPath is set among the options, and the check is just that both the folder and the
    // host appear somewhere in the text.
    const QString text = AgentPrompt::build("bottega.example", "it", "", "Bottega", "bottega",
                                            {.localPath = QStringLiteral("/home/u/Quelta Drovi")});
    QVERIFY(text.contains("/home/u/Quelta Drovi"));
    QVERIFY(text.contains("bottega.example"));
}

void TestServicesAlone::theAssistantsAnswerIsRead() {
    QCborMap json;
    json.insert(QStringLiteral("reply"), QStringLiteral("Fatto."));
    // The warnings come as a CBOR array of one string and are expected back as a one-entry
    // QStringList.
    json.insert(QStringLiteral("warnings"), QCborArray{QStringLiteral("quota")});
    const DroviChatResponse response = DroviChatResponse::fromJson(json);
    QCOMPARE(response.reply, QStringLiteral("Fatto."));
    QCOMPARE(response.warnings, QStringList{QStringLiteral("quota")});
}

QTEST_GUILESS_MAIN(TestServicesAlone)
#include "services_alone.moc"
