// The few GTK 2, GLib, GObject, GDK and Pango declarations the requesters
// and notifications use, written out here because only the run-time
// libraries are installed. Each call goes through the pointer the binding
// found (desktop_libs.h); the callers ask os_ensure_gtk_bound (and
// os_ensure_pango_bound, os_ensure_notify_bound for those parts) first.
// The wrappers live in a namespace of their own so that no symbol of ours
// carries a library function's name.
#pragma once

#include "platform/dynlib/desktop_libs.h"
#include "platform/requester/requester.h"

#include <X11/Xlib.h>

#include <cstddef>
#include <cstdint>

namespace qvg {

// Opaque objects, named after what they are.
struct Widget;
struct FileFilter;
struct ListStore;
struct TreeModel;
struct TreeSelection;
struct TreePath;
struct TreeViewColumn;
struct CellRenderer;
struct MainContext;
struct Notification;
struct FontDescription;

using GType = size_t;
using gboolean = int;
using Callback = void (*)(void);

struct GSList {
  void *data;
  GSList *next;
};

struct TreeIter {
  int stamp;
  void *user_data;
  void *user_data2;
  void *user_data3;
};

struct GdkColor {
  uint32_t pixel;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

// The head every GDK event shares.
struct GdkEventAny {
  int type;
  void *window;  // the GdkWindow
  int8_t send_event;
};

struct GTypeQuery {
  GType type;
  const char *type_name;
  unsigned class_size;
  unsigned instance_size;
};

enum : int {
  RESPONSE_NONE = -1,
  RESPONSE_ACCEPT = -3,
  RESPONSE_DELETE_EVENT = -4,
  RESPONSE_OK = -5,
  RESPONSE_CANCEL = -6,
  RESPONSE_APPLY = -10,
};

enum : int {
  FILE_CHOOSER_OPEN = 0,
  FILE_CHOOSER_SAVE = 1,
  FILE_CHOOSER_SELECT_FOLDER = 2,
  FILE_CHOOSER_CREATE_FOLDER = 3,
};

enum : int {
  POLICY_ALWAYS = 0,
  POLICY_AUTOMATIC = 1,
};

constexpr int ICON_SIZE_DIALOG = 6;
constexpr GType TYPE_STRING = 16 << 2;
constexpr int SIGNAL_MATCH_FUNC = 1 << 3;
constexpr int SIGNAL_MATCH_DATA = 1 << 4;

enum : int {
  PANGO_STYLE_NORMAL = 0,
  PANGO_STYLE_OBLIQUE = 1,
  PANGO_STYLE_ITALIC = 2,
};

enum : int {
  NOTIFY_URGENCY_LOW = 0,
  NOTIFY_URGENCY_NORMAL = 1,
  NOTIFY_URGENCY_CRITICAL = 2,
};

#define QV_G_API(lib, name, ret, params, args) \
  inline ret name params { return reinterpret_cast<ret(*) params>(dynlib_optional.lib##_api.name) args; }

// GTK.
QV_G_API(gtk, gtk_init, void, (int *argc, char ***argv), (argc, argv))
QV_G_API(gtk, gtk_disable_setlocale, void, (void), ())
QV_G_API(gtk, gtk_dialog_new, Widget *, (void), ())
QV_G_API(gtk, gtk_dialog_add_button, Widget *, (Widget * dialog, const char *text, int response),
         (dialog, text, response))
QV_G_API(gtk, gtk_dialog_set_default_response, void, (Widget * dialog, int response), (dialog, response))
QV_G_API(gtk, gtk_dialog_run, int, (Widget * dialog), (dialog))
QV_G_API(gtk, gtk_dialog_get_action_area, Widget *, (Widget * dialog), (dialog))
QV_G_API(gtk, gtk_dialog_get_content_area, Widget *, (Widget * dialog), (dialog))
QV_G_API(gtk, gtk_window_set_title, void, (Widget * window, const char *title), (window, title))
QV_G_API(gtk, gtk_window_set_modal, void, (Widget * window, gboolean modal), (window, modal))
QV_G_API(gtk, gtk_window_set_resizable, void, (Widget * window, gboolean resizable), (window, resizable))
QV_G_API(gtk, gtk_label_new, Widget *, (const char *text), (text))
QV_G_API(gtk, gtk_label_set_line_wrap, void, (Widget * label, gboolean wrap), (label, wrap))
QV_G_API(gtk, gtk_misc_set_alignment, void, (Widget * misc, float x, float y), (misc, x, y))
QV_G_API(gtk, gtk_hbox_new, Widget *, (gboolean homogeneous, int spacing), (homogeneous, spacing))
QV_G_API(gtk, gtk_vbox_new, Widget *, (gboolean homogeneous, int spacing), (homogeneous, spacing))
QV_G_API(gtk, gtk_box_pack_start, void, (Widget * box, Widget *child, gboolean expand, gboolean fill, unsigned padding),
         (box, child, expand, fill, padding))
QV_G_API(gtk, gtk_box_set_spacing, void, (Widget * box, int spacing), (box, spacing))
QV_G_API(gtk, gtk_container_set_border_width, void, (Widget * container, unsigned width), (container, width))
QV_G_API(gtk, gtk_container_add, void, (Widget * container, Widget *child), (container, child))
QV_G_API(gtk, gtk_widget_destroy, void, (Widget * widget), (widget))
QV_G_API(gtk, gtk_widget_show_all, void, (Widget * widget), (widget))
QV_G_API(gtk, gtk_widget_show, void, (Widget * widget), (widget))
QV_G_API(gtk, gtk_widget_set_size_request, void, (Widget * widget, int width, int height), (widget, width, height))
QV_G_API(gtk, gtk_file_filter_new, FileFilter *, (void), ())
QV_G_API(gtk, gtk_file_filter_set_name, void, (FileFilter * filter, const char *name), (filter, name))
QV_G_API(gtk, gtk_file_filter_add_pattern, void, (FileFilter * filter, const char *pattern), (filter, pattern))
QV_G_API(gtk, gtk_file_chooser_set_select_multiple, void, (Widget * chooser, gboolean on), (chooser, on))
QV_G_API(gtk, gtk_file_chooser_set_do_overwrite_confirmation, void, (Widget * chooser, gboolean on), (chooser, on))
QV_G_API(gtk, gtk_file_chooser_add_filter, void, (Widget * chooser, FileFilter *filter), (chooser, filter))
QV_G_API(gtk, gtk_file_chooser_set_filter, void, (Widget * chooser, FileFilter *filter), (chooser, filter))
QV_G_API(gtk, gtk_file_chooser_get_filename, char *, (Widget * chooser), (chooser))
QV_G_API(gtk, gtk_file_chooser_set_filename, gboolean, (Widget * chooser, const char *name), (chooser, name))
QV_G_API(gtk, gtk_file_chooser_get_filenames, GSList *, (Widget * chooser), (chooser))
QV_G_API(gtk, gtk_file_chooser_set_current_folder, gboolean, (Widget * chooser, const char *folder), (chooser, folder))
QV_G_API(gtk, gtk_editable_insert_text, void, (Widget * editable, const char *text, int length, int *position),
         (editable, text, length, position))
QV_G_API(gtk, gtk_entry_new, Widget *, (void), ())
QV_G_API(gtk, gtk_entry_set_visibility, void, (Widget * entry, gboolean visible), (entry, visible))
QV_G_API(gtk, gtk_entry_set_max_length, void, (Widget * entry, int max), (entry, max))
QV_G_API(gtk, gtk_entry_set_text, void, (Widget * entry, const char *text), (entry, text))
QV_G_API(gtk, gtk_entry_get_text, const char *, (Widget * entry), (entry))
QV_G_API(gtk, gtk_image_new_from_stock, Widget *, (const char *stock, int size), (stock, size))
QV_G_API(gtk, gdk_x11_drawable_get_xid, XID, (void *drawable), (drawable))
QV_G_API(gtk, gtk_color_selection_dialog_new, Widget *, (const char *title), (title))
QV_G_API(gtk, gtk_color_selection_dialog_get_color_selection, Widget *, (Widget * dialog), (dialog))
QV_G_API(gtk, gtk_color_selection_set_current_color, void, (Widget * selection, const GdkColor *color),
         (selection, color))
QV_G_API(gtk, gtk_color_selection_get_current_color, void, (Widget * selection, GdkColor *color), (selection, color))
QV_G_API(gtk, gtk_scrolled_window_new, Widget *, (void *horizontal, void *vertical), (horizontal, vertical))
QV_G_API(gtk, gtk_scrolled_window_set_policy, void, (Widget * window, int horizontal, int vertical),
         (window, horizontal, vertical))
QV_G_API(gtk, gtk_tree_view_new, Widget *, (void), ())
QV_G_API(gtk, gtk_cell_renderer_text_new, CellRenderer *, (void), ())
QV_G_API(gtk, gtk_tree_view_append_column, int, (Widget * view, TreeViewColumn *column), (view, column))
QV_G_API(gtk, gtk_list_store_newv, ListStore *, (int columns, GType *types), (columns, types))
QV_G_API(gtk, gtk_tree_view_set_model, void, (Widget * view, void *model), (view, model))
QV_G_API(gtk, gtk_list_store_insert, void, (ListStore * store, TreeIter *iter, int position), (store, iter, position))
QV_G_API(gtk, gtk_tree_view_get_selection, TreeSelection *, (Widget * view), (view))
QV_G_API(gtk, gtk_tree_selection_select_path, void, (TreeSelection * selection, TreePath *path), (selection, path))
QV_G_API(gtk, gtk_tree_path_free, void, (TreePath * path), (path))
QV_G_API(gtk, gtk_tree_view_scroll_to_cell, void,
         (Widget * view, TreePath *path, TreeViewColumn *column, gboolean align, float row, float col),
         (view, path, column, align, row, col))
QV_G_API(gtk, gtk_tree_selection_get_selected, gboolean, (TreeSelection * selection, TreeModel **model, TreeIter *iter),
         (selection, model, iter))
QV_G_API(gtk, gtk_tree_model_get_path, TreePath *, (TreeModel * model, TreeIter *iter), (model, iter))
QV_G_API(gtk, gtk_tree_path_get_indices, int *, (TreePath * path), (path))
QV_G_API(gtk, gtk_tree_view_set_headers_visible, void, (Widget * view, gboolean visible), (view, visible))
QV_G_API(gtk, gtk_tree_selection_unselect_all, void, (TreeSelection * selection), (selection))
QV_G_API(gtk, gtk_font_selection_dialog_new, Widget *, (const char *title), (title))
QV_G_API(gtk, gtk_font_selection_dialog_get_font_name, char *, (Widget * dialog), (dialog))
QV_G_API(gtk, gtk_font_selection_dialog_set_font_name, gboolean, (Widget * dialog, const char *name), (dialog, name))

// Type getters, for the checked casts.
QV_G_API(gtk, gtk_dialog_get_type, GType, (void), ())
QV_G_API(gtk, gtk_window_get_type, GType, (void), ())
QV_G_API(gtk, gtk_label_get_type, GType, (void), ())
QV_G_API(gtk, gtk_misc_get_type, GType, (void), ())
QV_G_API(gtk, gtk_entry_get_type, GType, (void), ())
QV_G_API(gtk, gtk_file_chooser_get_type, GType, (void), ())
QV_G_API(gtk, gtk_box_get_type, GType, (void), ())
QV_G_API(gtk, gtk_container_get_type, GType, (void), ())
QV_G_API(gtk, gtk_editable_get_type, GType, (void), ())
QV_G_API(gtk, gtk_widget_get_type, GType, (void), ())
QV_G_API(gtk, gtk_color_selection_dialog_get_type, GType, (void), ())
QV_G_API(gtk, gtk_color_selection_get_type, GType, (void), ())
QV_G_API(gtk, gtk_scrolled_window_get_type, GType, (void), ())
QV_G_API(gtk, gtk_tree_view_get_type, GType, (void), ())
QV_G_API(gtk, gtk_tree_model_get_type, GType, (void), ())
QV_G_API(gtk, gtk_list_store_get_type, GType, (void), ())
QV_G_API(gtk, gtk_font_selection_dialog_get_type, GType, (void), ())

// GLib.
QV_G_API(glib, g_malloc, void *, (size_t size), (size))
QV_G_API(glib, g_free, void, (void *block), (block))
QV_G_API(glib, g_slist_free, void, (GSList * list), (list))
QV_G_API(glib, g_main_context_iteration, gboolean, (MainContext * context, gboolean may_block), (context, may_block))
QV_G_API(glib, g_markup_escape_text, char *, (const char *text, ptrdiff_t length), (text, length))

// GObject.
QV_G_API(gobject, g_type_check_instance_cast, void *, (void *instance, GType type), (instance, type))
QV_G_API(gobject, g_object_unref, void, (void *object), (object))
QV_G_API(gobject, g_signal_handlers_block_matched, unsigned,
         (void *instance, int mask, unsigned signal, uint32_t detail, void *closure, void *func, void *data),
         (instance, mask, signal, detail, closure, func, data))
QV_G_API(gobject, g_signal_handlers_unblock_matched, unsigned,
         (void *instance, int mask, unsigned signal, uint32_t detail, void *closure, void *func, void *data),
         (instance, mask, signal, detail, closure, func, data))
QV_G_API(gobject, g_signal_stop_emission_by_name, void, (void *instance, const char *signal), (instance, signal))
QV_G_API(gobject, g_signal_connect_data, unsigned long,
         (void *instance, const char *signal, Callback handler, void *data, void *destroy, int flags),
         (instance, signal, handler, data, destroy, flags))

// Pango.
QV_G_API(pango, pango_font_description_from_string, FontDescription *, (const char *text), (text))
QV_G_API(pango, pango_font_description_get_family, const char *, (FontDescription * font), (font))
QV_G_API(pango, pango_font_description_free, void, (FontDescription * font), (font))
QV_G_API(pango, pango_font_description_get_style, int, (FontDescription * font), (font))
QV_G_API(pango, pango_font_description_get_weight, int, (FontDescription * font), (font))

// libnotify.
QV_G_API(notify, notify_init, gboolean, (const char *name), (name))
QV_G_API(notify, notify_uninit, void, (void), ())
QV_G_API(notify, notify_notification_new, Notification *, (const char *summary, const char *body, const char *icon),
         (summary, body, icon))
QV_G_API(notify, notify_notification_show, gboolean, (Notification * notification, void **error), (notification, error))
QV_G_API(notify, notify_notification_set_timeout, void, (Notification * notification, int timeout),
         (notification, timeout))
QV_G_API(notify, notify_notification_set_urgency, void, (Notification * notification, int urgency),
         (notification, urgency))

#undef QV_G_API

// The variadic ones, with the argument lists the requesters use.
inline Widget *gtk_file_chooser_dialog_new(const char *title, int action, const char *cancel, const char *accept) {
  using Fn = Widget *(*)(const char *, void *, int, const char *, ...);
  return reinterpret_cast<Fn>(dynlib_optional.gtk_api.gtk_file_chooser_dialog_new)(
      title, nullptr, action, cancel, RESPONSE_CANCEL, accept, RESPONSE_ACCEPT, static_cast<const char *>(nullptr));
}

inline TreeViewColumn *gtk_tree_view_column_new_with_markup(CellRenderer *renderer) {
  using Fn = TreeViewColumn *(*)(const char *, CellRenderer *, ...);
  return reinterpret_cast<Fn>(dynlib_optional.gtk_api.gtk_tree_view_column_new_with_attributes)(
      "", renderer, "markup", 0, static_cast<const char *>(nullptr));
}

inline void gtk_list_store_set_text(ListStore *store, TreeIter *iter, const char *text) {
  using Fn = void (*)(ListStore *, TreeIter *, ...);
  reinterpret_cast<Fn>(dynlib_optional.gtk_api.gtk_list_store_set)(store, iter, 0, text, -1);
}

inline TreePath *gtk_tree_path_new_from_index(int index) {
  using Fn = TreePath *(*)(int, ...);
  return reinterpret_cast<Fn>(dynlib_optional.gtk_api.gtk_tree_path_new_from_indices)(index, -1);
}

}  // namespace qvg

// The checked casts (GTK_DIALOG (widget) and the like): GObject warns when
// an instance is not of the type.
inline qvg::Widget *x11_gtk_cast(void *instance, qvg::GType (*type)(void)) {
  return static_cast<qvg::Widget *>(qvg::g_type_check_instance_cast(instance, type()));
}

// Text converted for GTK (x11_to_gtk_text), freed with its holder.
struct qvGtkText {
  char *text;
  explicit qvGtkText(const char *source) : text(x11_to_gtk_text(source)) {}
  ~qvGtkText() {
    if (text != nullptr) qvg::g_free(text);
  }
  qvGtkText(const qvGtkText &) = delete;
  qvGtkText &operator=(const qvGtkText &) = delete;
  const char *get(void) const { return text != nullptr ? text : ""; }
};

// The dialog's content and action areas, through the accessors when the
// library has them, else the dialog's vbox and action-area members.
qvg::Widget *x11_dialog_content_area(qvg::Widget *dialog);
qvg::Widget *x11_dialog_action_area(qvg::Widget *dialog);
// The "map-event" handler: sets the dialog's X window transient for the
// requester's parent window; GTK goes on with the event (0).
int x11_dialog_mapped(qvg::Widget *widget, qvg::GdkEventAny *event, void *data);
// The colour selection of a colour selection dialog.
qvg::Widget *x11_color_selection_of(qvg::Widget *dialog);
// Connects x11_dialog_mapped, shows the dialog (with `show_children`, every
// widget packed into it), runs it modally and destroys it: the response
// (also recorded for x11_last_dialog_response). `before_destroy` (may be
// NULL) reads the dialog's widgets first.
int x11_run_dialog(qvg::Widget *dialog, void (*before_destroy)(qvg::Widget *dialog, int response, void *context),
                   void *context, bool show_children);
