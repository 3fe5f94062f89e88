#pragma once

#include <QByteArray>
#include <QDialog>
#include <QJsonObject>

class ModuleBaseRKV;
class QCheckBox;
class QLineEdit;

// The settings of the link to an MQTT broker, as a person edits them in the window: whether the
// window runs the link, the setup's "link" section (host, port, device, name, username,
// passwordFile, caFile, allowRemoteInstances), a password typed for this run, and whether the
// section is kept in the setup.
//
// Empty fields stand for the defaults the link takes (shown greyed: the module's endpoint, the
// device id from the host name) and leave their key out of the section, so a setup saved on one
// machine keeps following the machine it runs on. Keys the dialog does not edit stay in the
// section as they were. The dialog reads and writes no file and builds no settings itself: the
// window turns section() and password() into settings by the rules the runner uses
// (LinkSettings::fromJson).
class LinkDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LinkDialog(const ModuleBaseRKV &module, QWidget *parent = nullptr);

    void setSection(const QJsonObject &section);
    QJsonObject section() const;

    void setLinkEnabled(bool enabled);
    bool isLinkEnabled() const;
    void setKeptInSetup(bool kept);
    bool isKeptInSetup() const;
    // Typed for this run; never part of section().
    void setPassword(const QByteArray &password);
    QByteArray password() const;

    QCheckBox *enabledBox() const { return m_enabled; }
    QLineEdit *hostEdit() const { return m_host; }
    QLineEdit *portEdit() const { return m_port; }
    QLineEdit *deviceEdit() const { return m_device; }
    QLineEdit *nameEdit() const { return m_name; }
    QLineEdit *usernameEdit() const { return m_username; }
    QLineEdit *passwordEdit() const { return m_password; }
    QLineEdit *passwordFileEdit() const { return m_passwordFile; }
    QLineEdit *caFileEdit() const { return m_caFile; }
    QCheckBox *remoteInstancesBox() const { return m_remote; }
    QCheckBox *keepBox() const { return m_keep; }

private:
    QWidget *withBrowse(QLineEdit *edit, const QString &title, const QString &filter);

    QCheckBox *m_enabled;
    QLineEdit *m_host;
    QLineEdit *m_port;
    QLineEdit *m_device;
    QLineEdit *m_name;
    QLineEdit *m_username;
    QLineEdit *m_password;
    QLineEdit *m_passwordFile;
    QLineEdit *m_caFile;
    QCheckBox *m_remote;
    QCheckBox *m_keep;
    // The section as set, for the keys the dialog does not edit.
    QJsonObject m_section;
};
