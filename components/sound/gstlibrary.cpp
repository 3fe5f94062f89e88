#include "gstlibrary.h"

#include <QLibrary>
#include <QStringList>

namespace {

constexpr const char *libraryName = "gstreamer-1.0";
constexpr int libraryVersion = 0;

template <typename Function>
void resolve(QLibrary &library, const char *name, Function &function, QStringList &missing)
{
    function = reinterpret_cast<Function>(library.resolve(name));
    if (!function)
        missing.append(QString::fromLatin1(name));
}

} // namespace

const GstLibrary *GstLibrary::load(QString *why)
{
    static GstLibrary api;
    static QString failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        // The library stays loaded for the rest of the process: GStreamer keeps threads and
        // registered types that outlive any one pipeline.
        QLibrary library(QString::fromLatin1(libraryName), libraryVersion);
        library.setLoadHints(QLibrary::PreventUnloadHint);
        QStringList missing;
        if (!library.load()) {
            failure = QStringLiteral("the GStreamer library could not be loaded (install "
                                     "libgstreamer1.0-0): %1")
                          .arg(library.errorString());
        } else {
            resolve(library, "gst_init_check", api.gst_init_check, missing);
            resolve(library, "gst_element_factory_make", api.gst_element_factory_make, missing);
            resolve(library, "gst_object_ref_sink", api.gst_object_ref_sink, missing);
            resolve(library, "gst_object_unref", api.gst_object_unref, missing);
            resolve(library, "gst_mini_object_unref", api.gst_mini_object_unref, missing);
            resolve(library, "gst_bin_new", api.gst_bin_new, missing);
            resolve(library, "gst_bin_add_many", api.gst_bin_add_many, missing);
            resolve(library, "gst_element_link_many", api.gst_element_link_many, missing);
            resolve(library, "gst_element_get_static_pad", api.gst_element_get_static_pad, missing);
            resolve(library, "gst_element_add_pad", api.gst_element_add_pad, missing);
            resolve(library, "gst_ghost_pad_new", api.gst_ghost_pad_new, missing);
            resolve(library, "gst_element_get_bus", api.gst_element_get_bus, missing);
            resolve(library, "gst_bus_get_pollfd", api.gst_bus_get_pollfd, missing);
            resolve(library, "gst_bus_pop", api.gst_bus_pop, missing);
            resolve(library, "gst_bus_set_flushing", api.gst_bus_set_flushing, missing);
            resolve(library, "gst_element_set_state", api.gst_element_set_state, missing);
            resolve(library, "gst_element_get_state", api.gst_element_get_state, missing);
            resolve(library, "gst_element_seek_simple", api.gst_element_seek_simple, missing);
            resolve(library, "gst_element_query_position", api.gst_element_query_position, missing);
            resolve(library, "gst_element_query_duration", api.gst_element_query_duration, missing);
            resolve(library, "gst_element_get_clock", api.gst_element_get_clock, missing);
            resolve(library, "gst_element_get_base_time", api.gst_element_get_base_time, missing);
            resolve(library, "gst_clock_get_time", api.gst_clock_get_time, missing);
            resolve(library, "gst_pipeline_get_latency", api.gst_pipeline_get_latency, missing);
            resolve(library, "gst_message_get_structure", api.gst_message_get_structure, missing);
            resolve(library, "gst_message_parse_error", api.gst_message_parse_error, missing);
            resolve(library, "gst_message_parse_state_changed", api.gst_message_parse_state_changed,
                    missing);
            resolve(library, "gst_message_parse_tag", api.gst_message_parse_tag, missing);
            resolve(library, "gst_tag_list_get_uint", api.gst_tag_list_get_uint, missing);
            resolve(library, "gst_structure_has_name", api.gst_structure_has_name, missing);
            resolve(library, "gst_structure_get_value", api.gst_structure_get_value, missing);
            resolve(library, "gst_structure_get_clock_time", api.gst_structure_get_clock_time,
                    missing);
            // The object system and the utility library come with it, as its own dependencies.
            resolve(library, "g_object_set", api.g_object_set, missing);
            resolve(library, "g_object_get", api.g_object_get, missing);
            resolve(library, "g_object_class_find_property", api.g_object_class_find_property,
                    missing);
            resolve(library, "g_signal_connect_data", api.g_signal_connect_data, missing);
            resolve(library, "g_value_get_boxed", api.g_value_get_boxed, missing);
            resolve(library, "g_value_get_double", api.g_value_get_double, missing);
            resolve(library, "g_value_array_get_type", api.g_value_array_get_type, missing);
            resolve(library, "g_value_array_get_nth", api.g_value_array_get_nth, missing);
            resolve(library, "g_clear_error", api.g_clear_error, missing);
            resolve(library, "g_free", api.g_free, missing);
            if (!missing.isEmpty())
                failure = QStringLiteral("the GStreamer library %1 lacks %2")
                              .arg(library.fileName(), missing.join(QStringLiteral(", ")));
        }
    }
    if (!failure.isEmpty()) {
        if (why)
            *why = failure;
        return nullptr;
    }
    return &api;
}
