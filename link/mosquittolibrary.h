#pragma once

#include <QLibrary>
#include <QString>

#include <mosquitto.h>

// The MQTT client library, loaded at run time when a link first needs it rather than by the
// loader before main: a program that never links pays for neither the library nor the TLS
// libraries it brings along. mosquitto.h declares the types and constants; every call goes through
// a pointer resolved here, named as the library's function, so nothing links the library itself.
class MosquittoLibrary
{
public:
    // The program's library, libmosquitto.so.1: loaded and set up on the first call, kept until
    // the program exits.
    static const MosquittoLibrary &shared();

    // Loads lib<name>.so.<version> and sets it up; isLoaded() tells whether that worked.
    MosquittoLibrary(const QString &name, int version);
    ~MosquittoLibrary();
    MosquittoLibrary(const MosquittoLibrary &) = delete;
    MosquittoLibrary &operator=(const MosquittoLibrary &) = delete;

    // True when every function was found and the library was set up; the pointers below are
    // only to be called then.
    bool isLoaded() const { return m_loaded; }
    // Why the library cannot be used, naming its file and the loader's reason; empty when loaded.
    const QString &errorString() const { return m_error; }

    decltype(&::mosquitto_connack_string) mosquitto_connack_string = nullptr;
    decltype(&::mosquitto_connect_async) mosquitto_connect_async = nullptr;
    decltype(&::mosquitto_connect_callback_set) mosquitto_connect_callback_set = nullptr;
    decltype(&::mosquitto_destroy) mosquitto_destroy = nullptr;
    decltype(&::mosquitto_disconnect) mosquitto_disconnect = nullptr;
    decltype(&::mosquitto_disconnect_callback_set) mosquitto_disconnect_callback_set = nullptr;
    decltype(&::mosquitto_int_option) mosquitto_int_option = nullptr;
    decltype(&::mosquitto_log_callback_set) mosquitto_log_callback_set = nullptr;
    decltype(&::mosquitto_loop_misc) mosquitto_loop_misc = nullptr;
    decltype(&::mosquitto_loop_read) mosquitto_loop_read = nullptr;
    decltype(&::mosquitto_loop_write) mosquitto_loop_write = nullptr;
    decltype(&::mosquitto_message_callback_set) mosquitto_message_callback_set = nullptr;
    decltype(&::mosquitto_new) mosquitto_new = nullptr;
    decltype(&::mosquitto_publish) mosquitto_publish = nullptr;
    decltype(&::mosquitto_publish_callback_set) mosquitto_publish_callback_set = nullptr;
    decltype(&::mosquitto_socket) mosquitto_socket = nullptr;
    decltype(&::mosquitto_strerror) mosquitto_strerror = nullptr;
    decltype(&::mosquitto_subscribe) mosquitto_subscribe = nullptr;
    decltype(&::mosquitto_tls_set) mosquitto_tls_set = nullptr;
    decltype(&::mosquitto_username_pw_set) mosquitto_username_pw_set = nullptr;
    decltype(&::mosquitto_want_write) mosquitto_want_write = nullptr;
    decltype(&::mosquitto_will_set) mosquitto_will_set = nullptr;

private:
    // Resolves every function; returns the name of the first one missing, or nothing.
    QString resolveAll();

    QLibrary m_library;
    decltype(&::mosquitto_lib_init) m_libInit = nullptr;
    decltype(&::mosquitto_lib_cleanup) m_libCleanup = nullptr;
    bool m_loaded = false;
    QString m_error;
};
