#include "mosquittolibrary.h"

namespace {

// QLibrary hands out every symbol as the same untyped pointer; the declaration in mosquitto.h
// gives each its type. The first symbol not found is kept in missing.
template <typename Function>
void resolve(QLibrary &library, const char *symbol, Function &pointer, QString &missing)
{
    pointer = reinterpret_cast<Function>(library.resolve(symbol));
    if (!pointer && missing.isEmpty())
        missing = QString::fromLatin1(symbol);
}

} // namespace

const MosquittoLibrary &MosquittoLibrary::shared()
{
    // Made by the first link that starts; the client runs on the main thread, and the first call
    // is safe from any thread all the same. Torn down with the other statics at exit.
    static const MosquittoLibrary library(QStringLiteral("mosquitto"), 1);
    return library;
}

MosquittoLibrary::MosquittoLibrary(const QString &name, int version)
    : m_library(name, version)
{
    const QString what
        = QStringLiteral("the MQTT client library lib%1.so.%2").arg(name).arg(version);
    if (!m_library.load()) {
        m_error = QStringLiteral("%1 could not be loaded: %2").arg(what, m_library.errorString());
        return;
    }
    const QString missing = resolveAll();
    if (!missing.isEmpty()) {
        // Another library of that name, or a version without a function the client needs.
        m_error = QStringLiteral("%1 could not be loaded: %2 has no function %3")
                      .arg(what, m_library.fileName(), missing);
        m_library.unload();
        return;
    }
    // The library keeps process-wide state (OpenSSL among it): set up once, torn down with us.
    const int rc = m_libInit();
    if (rc != MOSQ_ERR_SUCCESS) {
        m_error = QStringLiteral("%1 could not be set up: %2")
                      .arg(what, QString::fromUtf8(m_functions.strerror(rc)));
        return;
    }
    m_loaded = true;
}

MosquittoLibrary::~MosquittoLibrary()
{
    // The library itself stays mapped: nothing unloads it before the process ends.
    if (m_loaded)
        m_libCleanup();
}

QString MosquittoLibrary::resolveAll()
{
    Functions &f = m_functions;
    QString missing;
    resolve(m_library, "mosquitto_lib_init", m_libInit, missing);
    resolve(m_library, "mosquitto_lib_cleanup", m_libCleanup, missing);
    resolve(m_library, "mosquitto_connack_string", f.connackString, missing);
    resolve(m_library, "mosquitto_connect_async", f.connectAsync, missing);
    resolve(m_library, "mosquitto_connect_callback_set", f.connectCallbackSet, missing);
    resolve(m_library, "mosquitto_destroy", f.destroy, missing);
    resolve(m_library, "mosquitto_disconnect", f.disconnect, missing);
    resolve(m_library, "mosquitto_disconnect_callback_set", f.disconnectCallbackSet, missing);
    resolve(m_library, "mosquitto_int_option", f.intOption, missing);
    resolve(m_library, "mosquitto_log_callback_set", f.logCallbackSet, missing);
    resolve(m_library, "mosquitto_loop_misc", f.loopMisc, missing);
    resolve(m_library, "mosquitto_loop_read", f.loopRead, missing);
    resolve(m_library, "mosquitto_loop_write", f.loopWrite, missing);
    resolve(m_library, "mosquitto_message_callback_set", f.messageCallbackSet, missing);
    resolve(m_library, "mosquitto_new", f.create, missing);
    resolve(m_library, "mosquitto_publish", f.publish, missing);
    resolve(m_library, "mosquitto_publish_callback_set", f.publishCallbackSet, missing);
    resolve(m_library, "mosquitto_socket", f.socket, missing);
    resolve(m_library, "mosquitto_strerror", f.strerror, missing);
    resolve(m_library, "mosquitto_subscribe", f.subscribe, missing);
    resolve(m_library, "mosquitto_tls_set", f.tlsSet, missing);
    resolve(m_library, "mosquitto_username_pw_set", f.usernamePwSet, missing);
    resolve(m_library, "mosquitto_want_write", f.wantWrite, missing);
    resolve(m_library, "mosquitto_will_set", f.willSet, missing);
    return missing;
}
