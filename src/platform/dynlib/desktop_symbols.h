// The symbol lists of the optional libraries, in lookup order, as X-macros:
// X(symbol, silent). A silent symbol may be missing without a warning; the
// rest are required. The API records of desktop_libs.h and the binding tables
// are both expanded from these lists, so they cannot drift apart.
#pragma once

// The symbol lists are tables, one symbol a line: kept as typed.
// clang-format off
#define QV_DYNLIB_GTK_SYMBOLS(X) \
  X(gtk_init, 0) \
  X(gtk_dialog_new, 0) \
  X(gtk_dialog_add_button, 0) \
  X(gtk_dialog_set_default_response, 0) \
  X(gtk_dialog_run, 0) \
  X(gtk_dialog_get_action_area, 1) \
  X(gtk_dialog_get_content_area, 1) \
  X(gtk_window_set_title, 0) \
  X(gtk_window_set_modal, 0) \
  X(gtk_window_set_resizable, 0) \
  X(gtk_label_new, 0) \
  X(gtk_label_set_text, 0) \
  X(gtk_label_set_line_wrap, 0) \
  X(gtk_misc_set_alignment, 0) \
  X(gtk_hbox_new, 0) \
  X(gtk_vbox_new, 0) \
  X(gtk_box_pack_start, 0) \
  X(gtk_box_set_spacing, 0) \
  X(gtk_container_set_border_width, 0) \
  X(gtk_widget_destroy, 0) \
  X(gtk_widget_show_all, 0) \
  X(gtk_file_filter_new, 0) \
  X(gtk_file_filter_set_name, 0) \
  X(gtk_file_filter_add_pattern, 0) \
  X(gtk_file_chooser_dialog_new, 0) \
  X(gtk_file_chooser_set_select_multiple, 0) \
  X(gtk_file_chooser_set_do_overwrite_confirmation, 0) \
  X(gtk_file_chooser_add_filter, 0) \
  X(gtk_file_chooser_set_filter, 0) \
  X(gtk_file_chooser_get_filename, 0) \
  X(gtk_file_chooser_set_filename, 0) \
  X(gtk_file_chooser_get_filenames, 0) \
  X(gtk_file_chooser_set_current_folder, 0) \
  X(gtk_editable_insert_text, 0) \
  X(gtk_entry_new, 0) \
  X(gtk_entry_set_visibility, 0) \
  X(gtk_entry_set_max_length, 0) \
  X(gtk_entry_set_text, 0) \
  X(gtk_entry_get_text, 0) \
  X(gtk_image_new_from_stock, 0) \
  X(gtk_dialog_get_type, 0) \
  X(gtk_window_get_type, 0) \
  X(gtk_label_get_type, 0) \
  X(gtk_misc_get_type, 0) \
  X(gtk_entry_get_type, 0) \
  X(gtk_file_chooser_get_type, 0) \
  X(gtk_box_get_type, 0) \
  X(gtk_container_get_type, 0) \
  X(gtk_editable_get_type, 0) \
  X(gtk_widget_get_type, 0) \
  X(gdk_x11_drawable_get_xid, 0) \
  X(gtk_widget_realize, 0) \
  X(gtk_window_present, 0) \
  X(gtk_color_selection_dialog_get_type, 0) \
  X(gtk_color_selection_dialog_new, 0) \
  X(gtk_color_selection_dialog_get_color_selection, 1) \
  X(gtk_color_selection_get_type, 0) \
  X(gtk_color_selection_set_current_color, 0) \
  X(gtk_color_selection_get_current_color, 0) \
  X(gtk_scrolled_window_get_type, 0) \
  X(gtk_scrolled_window_new, 0) \
  X(gtk_scrolled_window_set_policy, 0) \
  X(gtk_tree_view_get_type, 0) \
  X(gtk_tree_view_column_new_with_attributes, 0) \
  X(gtk_tree_view_new, 0) \
  X(gtk_cell_renderer_text_new, 0) \
  X(gtk_tree_view_append_column, 0) \
  X(gtk_list_store_newv, 0) \
  X(gtk_tree_view_set_model, 0) \
  X(gtk_tree_view_get_model, 0) \
  X(gtk_tree_model_get_type, 0) \
  X(gtk_widget_set_size_request, 0) \
  X(gtk_widget_show, 0) \
  X(gtk_container_add, 0) \
  X(gtk_list_store_insert, 0) \
  X(gtk_list_store_set, 0) \
  X(gtk_tree_view_get_selection, 0) \
  X(gtk_tree_path_new_from_indices, 0) \
  X(gtk_tree_selection_select_path, 0) \
  X(gtk_tree_path_free, 0) \
  X(gtk_tree_view_scroll_to_cell, 0) \
  X(gtk_tree_selection_get_selected, 0) \
  X(gtk_tree_model_get_path, 0) \
  X(gtk_tree_path_get_indices, 0) \
  X(gtk_list_store_get_type, 0) \
  X(gtk_tree_view_set_headers_visible, 0) \
  X(gtk_tree_selection_unselect_all, 0) \
  X(gtk_font_selection_dialog_new, 0) \
  X(gtk_font_selection_dialog_get_font_name, 0) \
  X(gtk_font_selection_dialog_set_font_name, 0) \
  X(gtk_font_selection_dialog_get_type, 0) \
  X(gtk_disable_setlocale, 0)

// The g_free here also releases what other functions in these lists hand out as newly allocated
// text, such as g_convert, g_markup_escape_text and gtk_file_chooser_get_filename. g_slist_free
// releases the list cells alone: after gtk_file_chooser_get_filenames each name needs its own
// g_free first.
#define QV_DYNLIB_GLIB_SYMBOLS(X) \
  X(g_malloc, 0) X(g_free, 0) X(g_slist_free, 0) X(g_convert, 0) X(g_main_loop_new, 0) \
  X(g_main_context_iteration, 0) X(g_markup_escape_text, 0) X(g_utf8_collate, 0)

// The familiar GObject calls are macros, so the functions beneath them are listed.
// g_signal_connect expands to g_signal_connect_data, and a cast such as GTK_DIALOG() needs
// g_type_check_instance_cast together with the matching gtk_..._get_type of the GTK list.
#define QV_DYNLIB_GOBJECT_SYMBOLS(X) \
  X(g_type_check_instance_cast, 0) X(g_object_unref, 0) X(g_signal_handlers_block_matched, 0) \
  X(g_signal_handlers_unblock_matched, 0) X(g_signal_stop_emission_by_name, 0) X(g_signal_connect_data, 0)

// A description made by pango_font_description_from_string must go back through
// pango_font_description_free. The family name it returns belongs to the description, so copy the
// text before freeing.
#define QV_DYNLIB_PANGO_SYMBOLS(X) \
  X(pango_font_description_from_string, 0) X(pango_font_description_get_family, 0) \
  X(pango_font_description_free, 0) X(pango_font_description_get_style, 0) \
  X(pango_font_description_get_weight, 0)

// The hardware parameter and status blocks are opaque, so their _malloc and _free functions must
// be bound as pairs. The entries marked 1 may leave a null pointer in the record while the rest of
// ALSA works, so test snd_pcm_avail, snd_lib_error_set_handler and snd_config_update_free_global
// before each call.
#define QV_DYNLIB_ALSA_SYMBOLS(X) \
  X(snd_pcm_open, 0) \
  X(snd_pcm_close, 0) \
  X(snd_pcm_prepare, 0) \
  X(snd_pcm_writei, 0) \
  X(snd_pcm_status, 0) \
  X(snd_pcm_drop, 0) \
  X(snd_pcm_hw_params, 0) \
  X(snd_pcm_hw_params_any, 0) \
  X(snd_pcm_hw_params_malloc, 0) \
  X(snd_pcm_hw_params_free, 0) \
  X(snd_pcm_hw_params_set_access, 0) \
  X(snd_pcm_hw_params_set_format, 0) \
  X(snd_pcm_hw_params_set_rate_near, 0) \
  X(snd_pcm_hw_params_set_channels, 0) \
  X(snd_pcm_status_get_trigger_tstamp, 0) \
  X(snd_pcm_status_get_tstamp, 0) \
  X(snd_pcm_status_sizeof, 0) \
  X(snd_pcm_status_get_state, 0) \
  X(snd_pcm_status_malloc, 0) \
  X(snd_pcm_status_free, 0) \
  X(snd_pcm_recover, 0) \
  X(snd_pcm_hw_params_get_buffer_size, 0) \
  X(snd_pcm_hw_params_set_buffer_time_near, 0) \
  X(snd_pcm_state, 0) \
  X(snd_pcm_avail, 1) \
  X(snd_pcm_resume, 0) \
  X(snd_lib_error_set_handler, 1) \
  X(snd_config_update_free_global, 1)

// XFixesQueryExtension yields the event base, without which the selection events asked for by
// XFixesSelectSelectionInput can't be recognised. Regions live in the X server, so each
// XFixesCreateRegion needs its XFixesDestroyRegion.
#define QV_DYNLIB_XFIXES_SYMBOLS(X) \
  X(XFixesQueryVersion, 0) X(XFixesQueryExtension, 0) X(XFixesCreateRegion, 0) X(XFixesDestroyRegion, 0) \
  X(XFixesUnionRegion, 0) X(XFixesSetWindowShapeRegion, 0) X(XFixesSelectSelectionInput, 0)

// XShmCreateImage makes the image header but no pixel memory: the caller supplies the shared
// segment and attaches it with XShmAttach before the first XShmPutImage. The server reads the
// segment later, so the pixels must stay unchanged until it has finished.
#define QV_DYNLIB_XEXT_SYMBOLS(X) \
  X(XShmQueryExtension, 0) X(XShmCreateImage, 0) X(XShmAttach, 0) X(XShmDetach, 0) X(XShmPutImage, 0)

// XIQueryVersion tells the server which XInput 2 version the client speaks, so it belongs before
// XISelectEvents.
#define QV_DYNLIB_XI_SYMBOLS(X) X(XIQueryVersion, 0) X(XISelectEvents, 0)

// Used in the order create, fill the pixels, load the cursor, destroy the image. The loaded cursor
// is a server resource of its own and outlives the image.
#define QV_DYNLIB_XCURSOR_SYMBOLS(X) \
  X(XcursorImageCreate, 0) X(XcursorImageDestroy, 0) X(XcursorImageLoadCursor, 0)

// XF86VidModeSwitchToMode changes the visible resolution but not the size of the desktop, so
// XF86VidModeSetViewPort is needed to choose which part of it shows.
#define QV_DYNLIB_XVIDMODE_SYMBOLS(X) \
  X(XF86VidModeQueryExtension, 0) X(XF86VidModeGetAllModeLines, 0) X(XF86VidModeSwitchToMode, 0) \
  X(XF86VidModeSetViewPort, 0)

// XScreenSaverSuspend came with version 1.1 of the extension, hence the version query beside it.
// Suspensions count: each call with True needs one with False to undo it.
#define QV_DYNLIB_XSS_SYMBOLS(X) \
  X(XScreenSaverQueryExtension, 0) X(XScreenSaverQueryVersion, 0) X(XScreenSaverSuspend, 0)

// Every entry is silent, so a lookup reports no missing name here. Code that needs the whole set
// has to check the pointers itself. XRRGetScreenResources may make the server probe the outputs,
// which is slow; the Current variant returns what the server already knows.
#define QV_DYNLIB_XRANDR_SYMBOLS(X) \
  X(XRRGetScreenResourcesCurrent, 1) X(XRRGetOutputInfo, 1) X(XRRGetCrtcInfo, 1) \
  X(XRRFreeScreenResources, 1) X(XRRFreeOutputInfo, 1) X(XRRFreeCrtcInfo, 1) X(XRRGetScreenResources, 1) \
  X(XRRSetCrtcConfig, 1) X(XRRQueryExtension, 1) X(XRRQueryVersion, 1)

// notify_init must come before the first notification is made. A notification is a GObject, so it
// is released with g_object_unref from the GObject list, as this list has no release function of
// its own.
#define QV_DYNLIB_NOTIFY_SYMBOLS(X) \
  X(notify_init, 0) X(notify_uninit, 0) X(notify_notification_new, 0) X(notify_notification_show, 0) \
  X(notify_notification_set_timeout, 0) X(notify_notification_set_urgency, 0)
// clang-format on
