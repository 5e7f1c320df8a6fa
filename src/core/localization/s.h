#pragma once

#include <QLocale>
#include <QString>

class QObject;

// The texts of one language. Only the language of `locale` counts; its country is ignored.
class S {
public:
    explicit S(const QLocale& locale = QLocale(QLocale::English));

    const QLocale& locale() const { return _locale; }

    // The text of `key` in this language, else the English text, else the empty text.
    // Never fails, and never gives the key itself.
    QString get(const QString& key) const;

    // The S of the language in force: the one the root installed in the translation scope,
    // or English when none is installed. All windows of the program share that one scope,
    // so the context only names the caller.
    static S of(const QObject* context);
    static S current();

private:
    QLocale _locale;
    QString _language;
};
