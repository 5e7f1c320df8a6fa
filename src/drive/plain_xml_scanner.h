#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringView>
#include <vector>

// A fast reader for the plain XML that WebDAV servers write: an optional UTF-8 declaration,
// elements with ASCII names and attributes, text with the five predefined entities. It gives up
// at anything else (comments, CDATA, character references, a DTD, carriage returns, another
// encoding, a fault of any kind), so that QXmlStreamReader can read the document from its start
// and report what it finds. Bytes may arrive in pieces cut anywhere.
class PlainXmlScanner {
public:
    // Where the tokens go, in document order. Attributes are checked and not handed out.
    class Sink {
    public:
        virtual void start(QStringView qualifiedName) = 0;
        virtual void characters(QStringView text) = 0;
        virtual void end() = 0;

    protected:
        ~Sink() = default;
    };

    explicit PlainXmlScanner(Sink& sink) : _sink(sink) {}

    // Scans the next bytes, which must be valid UTF-8 once joined. False once the document has left
    // the plain form; the scanner is spent then.
    bool feed(QByteArrayView bytes);
    // The bytes so far make one whole document.
    bool complete() const { return !_spent && _phase == Phase::epilog && _buffer.isEmpty(); }

private:
    enum class Phase { start, declaration, prolog, body, epilog };
    enum class Step { done, more, giveUp };

    Step step(qsizetype& at);
    Step startTag(qsizetype& at);
    Step endTag(qsizetype& at);
    Step text(qsizetype& at);
    Step name(qsizetype from, qsizetype& end) const;
    QStringView nameView(qsizetype from, qsizetype to);

    Sink& _sink;
    QByteArray _buffer; // bytes not scanned yet: the start of a token cut by the last piece
    Phase _phase = Phase::start;
    bool _spent = false;
    std::vector<QByteArray> _open; // names of the open elements
    QString _name;
    QString _text;
    QByteArray _entityFree;
    QStringDecoder _decoder{QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom};
};
