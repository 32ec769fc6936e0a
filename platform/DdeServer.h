#pragma once
// A DDE server conversation as this system offers it: a local socket named after the service
// and the topic, in the user's private runtime folder, that only peers of the same user may
// use. A client sends a macro (UTF-8, ended by a zero byte); the server hands it to
// OnExecuteMacro and answers with the text of its item (UTF-8, ended by a zero byte).

#include <QObject>
#include <QString>

#include <functional>

class TLocalServer;

class TDdeServer : public QObject {
    Q_OBJECT
public:
    explicit TDdeServer(QObject* Parent = nullptr);
    ~TDdeServer() override;

    // The socket of the conversation; empty when there is no private runtime folder.
    static QString SocketPath(const QString& Service, const QString& Topic);

    // Starts serving; false (with ErrorText) when the socket cannot be had, also when a live
    // server of another process holds the same conversation.
    bool Listen(const QString& Service, const QString& Topic, QString& ErrorText);
    void Close();
    bool Listening() const { return m_server != nullptr; }

    // The item linked to the conversation: what each answer carries.
    QString ItemText;
    // Runs each macro a client executes, before the answer is sent.
    std::function<void(const QString& Macro)> OnExecuteMacro;

private:
    TLocalServer* m_server = nullptr;
};

// The client side: executes Macro on the conversation and gives the item's text in Answer;
// false with ErrorText when no server answered within TimeoutMs.
bool DdeExecute(const QString& Service, const QString& Topic, const QString& Macro, QString& Answer,
    QString& ErrorText, int TimeoutMs = 10000);
