#ifndef GSTLIBRARY_H
#define GSTLIBRARY_H

// Casts between GStreamer's object types are plain casts here: the checked ones call into the
// library, which is not linked.
#ifndef G_DISABLE_CAST_CHECKS
#define G_DISABLE_CAST_CHECKS
#endif
#include <gst/gst.h>

#include <QString>

// The functions of GStreamer (and of the object system under it) that the file playback calls.
// The library is loaded when the first file is opened, not with the program: a window that never
// plays a file never maps it, and its start-up does not wait for it.
struct GstLibrary
{
    // The loaded library, or null with the reason in why. Loads once; later calls give the same
    // answer.
    static const GstLibrary *load(QString *why);

    decltype(&::gst_init_check) gst_init_check = nullptr;
    decltype(&::gst_element_factory_make) gst_element_factory_make = nullptr;
    decltype(&::gst_object_ref_sink) gst_object_ref_sink = nullptr;
    decltype(&::gst_object_unref) gst_object_unref = nullptr;
    decltype(&::gst_mini_object_unref) gst_mini_object_unref = nullptr;
    decltype(&::gst_bin_new) gst_bin_new = nullptr;
    decltype(&::gst_bin_add_many) gst_bin_add_many = nullptr;
    decltype(&::gst_element_link_many) gst_element_link_many = nullptr;
    decltype(&::gst_element_get_static_pad) gst_element_get_static_pad = nullptr;
    decltype(&::gst_element_add_pad) gst_element_add_pad = nullptr;
    decltype(&::gst_ghost_pad_new) gst_ghost_pad_new = nullptr;
    decltype(&::gst_element_get_bus) gst_element_get_bus = nullptr;
    decltype(&::gst_element_set_bus) gst_element_set_bus = nullptr;
    decltype(&::gst_bus_get_pollfd) gst_bus_get_pollfd = nullptr;
    decltype(&::gst_bus_pop) gst_bus_pop = nullptr;
    decltype(&::gst_bus_set_flushing) gst_bus_set_flushing = nullptr;
    decltype(&::gst_element_set_state) gst_element_set_state = nullptr;
    decltype(&::gst_element_get_state) gst_element_get_state = nullptr;
    decltype(&::gst_element_seek_simple) gst_element_seek_simple = nullptr;
    decltype(&::gst_element_query_position) gst_element_query_position = nullptr;
    decltype(&::gst_element_query_duration) gst_element_query_duration = nullptr;
    decltype(&::gst_element_get_clock) gst_element_get_clock = nullptr;
    decltype(&::gst_element_get_base_time) gst_element_get_base_time = nullptr;
    decltype(&::gst_clock_get_time) gst_clock_get_time = nullptr;
    decltype(&::gst_pipeline_get_latency) gst_pipeline_get_latency = nullptr;
    decltype(&::gst_message_get_structure) gst_message_get_structure = nullptr;
    decltype(&::gst_message_parse_error) gst_message_parse_error = nullptr;
    decltype(&::gst_message_parse_state_changed) gst_message_parse_state_changed = nullptr;
    decltype(&::gst_message_parse_tag) gst_message_parse_tag = nullptr;
    decltype(&::gst_tag_list_get_uint) gst_tag_list_get_uint = nullptr;
    decltype(&::gst_structure_has_name) gst_structure_has_name = nullptr;
    decltype(&::gst_structure_get_value) gst_structure_get_value = nullptr;
    decltype(&::gst_structure_get_clock_time) gst_structure_get_clock_time = nullptr;

    decltype(&::g_object_set) g_object_set = nullptr;
    decltype(&::g_object_get) g_object_get = nullptr;
    decltype(&::g_object_class_find_property) g_object_class_find_property = nullptr;
    decltype(&::g_signal_connect_data) g_signal_connect_data = nullptr;
    decltype(&::g_value_get_boxed) g_value_get_boxed = nullptr;
    decltype(&::g_value_get_double) g_value_get_double = nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    decltype(&::g_value_array_get_type) g_value_array_get_type = nullptr;
    decltype(&::g_value_array_get_nth) g_value_array_get_nth = nullptr;
    G_GNUC_END_IGNORE_DEPRECATIONS
    decltype(&::g_clear_error) g_clear_error = nullptr;
    decltype(&::g_free) g_free = nullptr;

private:
    // Loads the library and fills the table; the reason when that fails, else nothing.
    QString resolveAll();
};

#endif // GSTLIBRARY_H
