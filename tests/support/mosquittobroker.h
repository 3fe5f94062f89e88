#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "childprocess.h"

// A private MQTT broker (mosquitto) for one test: its own folder, a free port on 127.0.0.1, no
// persistence, its log in the folder.
//
// The configuration is a listener on the port, then the extra lines given to start() (a password
// file, TLS files, a bridge), then anonymous access (unless the extra lines set it). The broker is
// ready when mosquitto_sub reads its version topic; readyArguments are given to that check (a CA
// file, a user name and password).
class MosquittoBroker
{
public:
    MosquittoBroker();
    ~MosquittoBroker();

    bool start(const QStringList &extraConfig = QStringList(),
               const QStringList &readyArguments = QStringList());
    // Killed (SIGKILL) and reaped; it keeps its port, folder and configuration for start().
    void kill();
    // Ended with SIGTERM and reaped.
    void stop();
    // kill(), then a new broker on the same port with the same configuration.
    bool restart();
    bool isRunning();

    quint16 port() const { return m_port; }
    // The private folder (for password files, certificates, configurations).
    QString dir() const;
    QString filePath(const QString &name) const;
    QString log() const;

    // Makes a password file in the folder (mosquitto_passwd -c -b) with one user.
    bool writePasswordFile(const QString &fileName, const QString &user, const QString &password);
    // Makes a self-signed certificate and key for 127.0.0.1 (openssl): certName and keyName in
    // the folder. The certificate is its own CA.
    bool writeCertificate(const QString &certName, const QString &keyName,
                          const QString &commonName = QStringLiteral("vytest"));

private:
    bool startOnPort();
    bool waitReady();

    std::unique_ptr<QTemporaryDir> m_dir;
    ChildProcess m_process;
    quint16 m_port = 0;
    QStringList m_extra;
    QStringList m_readyArguments;
};
