#include "linkdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "linksettings.h"
#include "modulebaserkv.h"

namespace {

QString textOf(const QJsonValue &value)
{
    // A value of another type (a number where text belongs) is shown as it reads; the settings
    // report what they cannot use.
    return value.isString() ? value.toString() : value.toVariant().toString();
}

} // namespace

LinkDialog::LinkDialog(const ModuleBaseRKV &module, QWidget *parent)
    : QDialog(parent)
    , m_enabled(new QCheckBox(tr("&Put the module on the broker"), this))
    , m_host(new QLineEdit(this))
    , m_port(new QLineEdit(this))
    , m_device(new QLineEdit(this))
    , m_name(new QLineEdit(this))
    , m_username(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_passwordFile(new QLineEdit(this))
    , m_caFile(new QLineEdit(this))
    , m_remote(new QCheckBox(tr("Controllers may create and &remove instances"), this))
    , m_keep(
          new QCheckBox(tr("&Keep these settings in the setup (vyperiphery-run then links)"), this))
{
    setWindowTitle(tr("Link"));

    // The defaults are the settings of an empty section, by the same rules as every section.
    QStringList ignored;
    const LinkSettings defaults = LinkSettings::fromJson(QJsonObject(), module, &ignored);
    m_host->setPlaceholderText(defaults.host);
    m_port->setPlaceholderText(QString::number(defaults.port));
    m_port->setValidator(new QIntValidator(1, 65535, m_port));
    m_device->setPlaceholderText(defaults.device);
    m_device->setToolTip(tr("The device id on the broker: a-z, 0-9 and '-'"));
    m_name->setPlaceholderText(defaults.name);
    m_username->setPlaceholderText(tr("none"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(tr("from the password file"));
    m_password->setToolTip(tr("Kept while the program runs; never written into a setup. It takes "
                              "the place of the password file's."));
    m_passwordFile->setPlaceholderText(tr("none"));
    m_passwordFile->setToolTip(tr("A file whose first line is the password"));
    m_caFile->setPlaceholderText(tr("none: no TLS"));
    m_caFile->setToolTip(tr("With a CA file the connection uses TLS and verifies the broker"));

    auto *form = new QFormLayout;
    form->addRow(tr("&Host:"), m_host);
    form->addRow(tr("P&ort:"), m_port);
    form->addRow(tr("&Device id:"), m_device);
    form->addRow(tr("&Name:"), m_name);
    form->addRow(tr("&User name:"), m_username);
    form->addRow(tr("Pass&word:"), m_password);
    form->addRow(tr("Password &file:"),
                 withBrowse(m_passwordFile, tr("Password file"), tr("All files (*)")));
    form->addRow(tr("&CA file:"),
                 withBrowse(m_caFile, tr("CA certificate"), tr("Certificates (*.crt *.pem)")));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Whoever turns the link on most likely wants the setup to carry it: untick to keep it out.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_keep->setChecked(true);
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_enabled);
    layout->addLayout(form);
    layout->addWidget(m_remote);
    layout->addWidget(m_keep);
    layout->addWidget(buttons);
}

QWidget *LinkDialog::withBrowse(QLineEdit *edit, const QString &title, const QString &filter)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    auto *browse = new QPushButton(tr("…"), row);
    browse->setToolTip(title);
    connect(browse, &QPushButton::clicked, this, [this, edit, title, filter] {
        const QString file = QFileDialog::getOpenFileName(this, title, edit->text(), filter);
        if (!file.isEmpty())
            edit->setText(file);
    });
    layout->addWidget(browse);
    return row;
}

void LinkDialog::setSection(const QJsonObject &section)
{
    m_section = section;
    m_host->setText(textOf(section.value(QStringLiteral("host"))));
    m_port->setText(textOf(section.value(QStringLiteral("port"))));
    m_device->setText(textOf(section.value(QStringLiteral("device"))));
    m_name->setText(textOf(section.value(QStringLiteral("name"))));
    m_username->setText(textOf(section.value(QStringLiteral("username"))));
    m_passwordFile->setText(textOf(section.value(QStringLiteral("passwordFile"))));
    m_caFile->setText(textOf(section.value(QStringLiteral("caFile"))));
    m_remote->setChecked(section.value(QStringLiteral("allowRemoteInstances")).toBool());
}

QJsonObject LinkDialog::section() const
{
    QJsonObject out = m_section;
    const QPair<const char *, QLineEdit *> texts[] = {
        { "host", m_host },
        { "device", m_device },
        { "name", m_name },
        { "username", m_username },
        { "passwordFile", m_passwordFile },
        { "caFile", m_caFile },
    };
    for (const auto &t : texts) {
        const QString text = t.second->text().trimmed();
        if (text.isEmpty())
            out.remove(QLatin1String(t.first));
        else
            out.insert(QLatin1String(t.first), text);
    }

    // A port is a JSON number; what is none is passed on as text, for the settings to report.
    const QString port = m_port->text().trimmed();
    bool ok = false;
    const int number = port.toInt(&ok);
    if (port.isEmpty())
        out.remove(QStringLiteral("port"));
    else if (ok)
        out.insert(QStringLiteral("port"), number);
    else
        out.insert(QStringLiteral("port"), port);

    if (m_remote->isChecked())
        out.insert(QStringLiteral("allowRemoteInstances"), true);
    else if (out.contains(QStringLiteral("allowRemoteInstances")))
        out.insert(QStringLiteral("allowRemoteInstances"), false);
    return out;
}

void LinkDialog::setLinkEnabled(bool enabled)
{
    // Set as the state the window is in, not as a person's choice: the keep box stays as it is.
    const QSignalBlocker blocker(m_enabled);
    m_enabled->setChecked(enabled);
}

bool LinkDialog::isLinkEnabled() const
{
    return m_enabled->isChecked();
}

void LinkDialog::setKeptInSetup(bool kept)
{
    m_keep->setChecked(kept);
}

bool LinkDialog::isKeptInSetup() const
{
    return m_keep->isChecked();
}

void LinkDialog::setPassword(const QByteArray &password)
{
    m_password->setText(QString::fromUtf8(password));
}

QByteArray LinkDialog::password() const
{
    return m_password->text().toUtf8();
}
