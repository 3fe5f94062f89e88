#pragma once

#include <QLibrary>
#include <QString>

#include <mosquitto.h>

// The MQTT client library, loaded at run time when a link first needs it rather than by the
// loader before main: a program that never links pays for neither the library nor the TLS
// libraries it brings along. mosquitto.h declares the types and constants; every call goes through
// a pointer resolved here, so nothing links the library itself.
class MosquittoLibrary
{
public:
    // The functions the client calls, each named after the library's function without its prefix.
    struct Functions
    {
        decltype(&::mosquitto_connack_string) connackString = nullptr;
        decltype(&::mosquitto_connect_async) connectAsync = nullptr;
        decltype(&::mosquitto_connect_callback_set) connectCallbackSet = nullptr;
        decltype(&::mosquitto_destroy) destroy = nullptr;
        decltype(&::mosquitto_disconnect) disconnect = nullptr;
        decltype(&::mosquitto_disconnect_callback_set) disconnectCallbackSet = nullptr;
        decltype(&::mosquitto_int_option) intOption = nullptr;
        decltype(&::mosquitto_log_callback_set) logCallbackSet = nullptr;
        decltype(&::mosquitto_loop_misc) loopMisc = nullptr;
        decltype(&::mosquitto_loop_read) loopRead = nullptr;
        decltype(&::mosquitto_loop_write) loopWrite = nullptr;
        decltype(&::mosquitto_message_callback_set) messageCallbackSet = nullptr;
        decltype(&::mosquitto_new) create = nullptr;
        decltype(&::mosquitto_publish) publish = nullptr;
        decltype(&::mosquitto_publish_callback_set) publishCallbackSet = nullptr;
        decltype(&::mosquitto_socket) socket = nullptr;
        decltype(&::mosquitto_strerror) strerror = nullptr;
        decltype(&::mosquitto_subscribe) subscribe = nullptr;
        decltype(&::mosquitto_tls_set) tlsSet = nullptr;
        decltype(&::mosquitto_username_pw_set) usernamePwSet = nullptr;
        decltype(&::mosquitto_want_write) wantWrite = nullptr;
        decltype(&::mosquitto_will_set) willSet = nullptr;
    };

    // The program's library, libmosquitto.so.1: loaded and set up on the first call, kept until
    // the program exits.
    static const MosquittoLibrary &shared();

    // Loads lib<name>.so.<version> and sets it up; isLoaded() tells whether that worked.
    MosquittoLibrary(const QString &name, int version);
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary &) = delete;
    MosquittoLibrary &operator=(const MosquittoLibrary &) = delete;

    // True when every function was found and the library was set up.
    bool isLoaded() const { return m_loaded; }
    // Why the library cannot be used, naming its file and the loader's reason; empty when loaded.
    const QString &errorString() const { return m_error; }
    // Only to be called when loaded.
    const Functions &functions() const { return m_functions; }

private:
    // Resolves every function; returns the name of the first one missing, or nothing.
    QString resolveAll();

    QLibrary m_library;
    Functions m_functions;
    decltype(&::mosquitto_lib_init) m_libInit = nullptr;
    decltype(&::mosquitto_lib_cleanup) m_libCleanup = nullptr;
    bool m_loaded = false;
    QString m_error;
};
