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
                      .arg(what, QString::fromUtf8(mosquitto_strerror(rc)));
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
    QString missing;
    resolve(m_library, "mosquitto_lib_init", m_libInit, missing);
    resolve(m_library, "mosquitto_lib_cleanup", m_libCleanup, missing);
    resolve(m_library, "mosquitto_connack_string", mosquitto_connack_string, missing);
    resolve(m_library, "mosquitto_connect_async", mosquitto_connect_async, missing);
    resolve(m_library, "mosquitto_connect_callback_set", mosquitto_connect_callback_set, missing);
    resolve(m_library, "mosquitto_destroy", mosquitto_destroy, missing);
    resolve(m_library, "mosquitto_disconnect", mosquitto_disconnect, missing);
    resolve(m_library, "mosquitto_disconnect_callback_set", mosquitto_disconnect_callback_set,
            missing);
    resolve(m_library, "mosquitto_int_option", mosquitto_int_option, missing);
    resolve(m_library, "mosquitto_log_callback_set", mosquitto_log_callback_set, missing);
    resolve(m_library, "mosquitto_loop_misc", mosquitto_loop_misc, missing);
    resolve(m_library, "mosquitto_loop_read", mosquitto_loop_read, missing);
    resolve(m_library, "mosquitto_loop_write", mosquitto_loop_write, missing);
    resolve(m_library, "mosquitto_message_callback_set", mosquitto_message_callback_set, missing);
    resolve(m_library, "mosquitto_new", mosquitto_new, missing);
    resolve(m_library, "mosquitto_publish", mosquitto_publish, missing);
    resolve(m_library, "mosquitto_publish_callback_set", mosquitto_publish_callback_set, missing);
    resolve(m_library, "mosquitto_socket", mosquitto_socket, missing);
    resolve(m_library, "mosquitto_strerror", mosquitto_strerror, missing);
    resolve(m_library, "mosquitto_subscribe", mosquitto_subscribe, missing);
    resolve(m_library, "mosquitto_tls_set", mosquitto_tls_set, missing);
    resolve(m_library, "mosquitto_username_pw_set", mosquitto_username_pw_set, missing);
    resolve(m_library, "mosquitto_want_write", mosquitto_want_write, missing);
    resolve(m_library, "mosquitto_will_set", mosquitto_will_set, missing);
    return missing;
}
