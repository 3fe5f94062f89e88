// A plugin with the module's interface id and nothing in it.
#include <QObject>
#include <QtPlugin>

class BarePlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "vyrna.Qt.vyPlugin")
};

#include "bareplugin.moc"
