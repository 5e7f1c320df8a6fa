#pragma once

#include <QString>
#include <exception>
#include <string>

// Every error of the system's own carries one human-readable message; its text is that message.
class AppError : public std::exception {
public:
    explicit AppError(QString message)
        : _message(std::move(message)), _utf8(_message.toStdString()) {}
    virtual QString message() const { return _message; }
    const char* what() const noexcept override { return _utf8.c_str(); }

private:
    QString _message;
    std::string _utf8;
};

// A state error reads "Bad state: " followed by its message.
class StateError : public AppError {
public:
    explicit StateError(QString message) : AppError(std::move(message)) {}
    QString message() const override { return QStringLiteral("Bad state: ") + AppError::message(); }
};

// A request or wait that ran out of time.
class TimeoutError : public AppError {
public:
    using AppError::AppError;
};

// The text form of any caught error.
QString errorText(const std::exception& error);
QString errorText(std::exception_ptr error);
