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
    // Loaded by the first caller; the answer stands for the rest of the process.
    static GstLibrary api;
    static const QString failure = api.resolveAll();
    if (failure.isEmpty())
        return &api;
    if (why)
        *why = failure;
    return nullptr;
}

QString GstLibrary::resolveAll()
{
    // The library stays loaded for the rest of the process: GStreamer keeps threads and
    // registered types that outlive any one pipeline.
    QLibrary library(QString::fromLatin1(libraryName), libraryVersion);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load())
        return QStringLiteral("the GStreamer library could not be loaded (install "
                              "libgstreamer1.0-0): %1")
            .arg(library.errorString());
    QStringList missing;
    resolve(library, "gst_init_check", gst_init_check, missing);
    resolve(library, "gst_element_factory_make", gst_element_factory_make, missing);
    resolve(library, "gst_object_ref_sink", gst_object_ref_sink, missing);
    resolve(library, "gst_object_unref", gst_object_unref, missing);
    resolve(library, "gst_mini_object_unref", gst_mini_object_unref, missing);
    resolve(library, "gst_bin_new", gst_bin_new, missing);
    resolve(library, "gst_bin_add_many", gst_bin_add_many, missing);
    resolve(library, "gst_element_link_many", gst_element_link_many, missing);
    resolve(library, "gst_element_get_static_pad", gst_element_get_static_pad, missing);
    resolve(library, "gst_element_add_pad", gst_element_add_pad, missing);
    resolve(library, "gst_ghost_pad_new", gst_ghost_pad_new, missing);
    resolve(library, "gst_element_get_bus", gst_element_get_bus, missing);
    resolve(library, "gst_element_set_bus", gst_element_set_bus, missing);
    resolve(library, "gst_bus_get_pollfd", gst_bus_get_pollfd, missing);
    resolve(library, "gst_bus_pop", gst_bus_pop, missing);
    resolve(library, "gst_bus_set_flushing", gst_bus_set_flushing, missing);
    resolve(library, "gst_element_set_state", gst_element_set_state, missing);
    resolve(library, "gst_element_get_state", gst_element_get_state, missing);
    resolve(library, "gst_element_seek_simple", gst_element_seek_simple, missing);
    resolve(library, "gst_element_query_position", gst_element_query_position, missing);
    resolve(library, "gst_element_query_duration", gst_element_query_duration, missing);
    resolve(library, "gst_element_get_clock", gst_element_get_clock, missing);
    resolve(library, "gst_element_get_base_time", gst_element_get_base_time, missing);
    resolve(library, "gst_clock_get_time", gst_clock_get_time, missing);
    resolve(library, "gst_pipeline_get_latency", gst_pipeline_get_latency, missing);
    resolve(library, "gst_message_get_structure", gst_message_get_structure, missing);
    resolve(library, "gst_message_parse_error", gst_message_parse_error, missing);
    resolve(library, "gst_message_parse_state_changed", gst_message_parse_state_changed, missing);
    resolve(library, "gst_message_parse_tag", gst_message_parse_tag, missing);
    resolve(library, "gst_tag_list_get_uint", gst_tag_list_get_uint, missing);
    resolve(library, "gst_structure_has_name", gst_structure_has_name, missing);
    resolve(library, "gst_structure_get_value", gst_structure_get_value, missing);
    resolve(library, "gst_structure_get_clock_time", gst_structure_get_clock_time, missing);
    // The object system and the utility library come with it, as its own dependencies.
    resolve(library, "g_object_set", g_object_set, missing);
    resolve(library, "g_object_get", g_object_get, missing);
    resolve(library, "g_object_class_find_property", g_object_class_find_property, missing);
    resolve(library, "g_signal_connect_data", g_signal_connect_data, missing);
    resolve(library, "g_value_get_boxed", g_value_get_boxed, missing);
    resolve(library, "g_value_get_double", g_value_get_double, missing);
    resolve(library, "g_value_array_get_type", g_value_array_get_type, missing);
    resolve(library, "g_value_array_get_nth", g_value_array_get_nth, missing);
    resolve(library, "g_clear_error", g_clear_error, missing);
    resolve(library, "g_free", g_free, missing);
    if (!missing.isEmpty())
        return QStringLiteral("the GStreamer library %1 lacks %2")
            .arg(library.fileName(), missing.join(QStringLiteral(", ")));
    return QString();
}
