// The GTK message, string and list dialogs. They run on the GTK thread.
#include "platform/os/os_thread.h"
#include "platform/requester/requester_block.h"
#include "platform/requester/requester_gtk.h"

#include "quorvanta/error_codes.h"

#include <cstring>
#include <string>

namespace {

using qvg::Widget;

// These are floors for the scrolled list area in pixels. A requested size at or below them,
// including an unset zero, is replaced by the floor.
constexpr int kMinListWidth = 250;
constexpr int kMinListHeight = 200;

// The stock images of icon kinds 1 to 4.
const char *const kIconStock[] = {"gtk-dialog-info", "gtk-dialog-error", "gtk-dialog-warning", "gtk-dialog-question"};

// Each of these helpers pairs a widget with the type getter of the class a GTK call expects, so
// the same dialog goes through window_of for gtk_window calls and container_of for gtk_container
// calls.
Widget *window_of(Widget *dialog) { return x11_gtk_cast(dialog, qvg::gtk_window_get_type); }
Widget *box_of(Widget *widget) { return x11_gtk_cast(widget, qvg::gtk_box_get_type); }
Widget *misc_of(Widget *widget) { return x11_gtk_cast(widget, qvg::gtk_misc_get_type); }
Widget *dialog_of(Widget *widget) { return x11_gtk_cast(widget, qvg::gtk_dialog_get_type); }
Widget *container_of(Widget *widget) { return x11_gtk_cast(widget, qvg::gtk_container_get_type); }

// A modal dialog with a title; NULL when it cannot be made.
Widget *new_dialog(const char *title, bool resizable) {
  Widget *dialog = qvg::gtk_dialog_new();
  if (dialog == nullptr) return nullptr;
  // The converted title needs to live just until this function returns, because the window keeps
  // its own copy.
  qvGtkText text(title);
  qvg::gtk_window_set_title(window_of(dialog), text.get());
  qvg::gtk_window_set_modal(window_of(dialog), 1);
  qvg::gtk_window_set_resizable(window_of(dialog), resizable ? 1 : 0);
  return dialog;
}

// The text may be a stock id such as "gtk-ok" or a plain caption. The value becomes the response
// that x11_run_dialog hands to the reader and returns, so the numbers chosen here are what
// read_entry and read_selection test against.
void add_button(Widget *dialog, const char *text, int value) {
  qvGtkText label(text);
  qvg::gtk_dialog_add_button(dialog_of(dialog), label.get(), value);
}

// With wrapping off the text breaks just at its own newlines, so a long line widens the dialog.
// The zero alignment pins the text to the top left of whatever space the box gives it.
Widget *top_left_label(const char *text) {
  qvGtkText converted(text);
  Widget *label = qvg::gtk_label_new(converted.get());
  qvg::gtk_label_set_line_wrap(x11_gtk_cast(label, qvg::gtk_label_get_type), 0);
  qvg::gtk_misc_set_alignment(misc_of(label), 0.0f, 0.0f);
  return label;
}

// The buttons of a button-set type; a custom set values its buttons 1, 2,
// ... in order and 0 for the last, and empty parts make no button.
void add_buttons(Widget *dialog, const qvRequestBlock *block) {
  // Cancel, or No where there is no Cancel, has the value 0, the same answer as closing the
  // window. That is why No becomes 2 in the three-button set.
  switch (block->button_type) {
    case 0:
      add_button(dialog, "gtk-ok", 1);
      add_button(dialog, "gtk-cancel", 0);
      break;
    case 1:
      add_button(dialog, "gtk-yes", 1);
      add_button(dialog, "gtk-no", 0);
      break;
    case 2:
      add_button(dialog, "gtk-yes", 1);
      add_button(dialog, "gtk-no", 2);
      add_button(dialog, "gtk-cancel", 0);
      break;
    case 4: {
      std::vector<std::string> parts = x11_split_bar_list(block->buttons);
      for (size_t i = 0; i < parts.size(); ++i) {
        // The value comes from the position in the list, so an empty part still uses up its
        // number. The parts A, empty, B and C give A the value 1, B the value 3 and C the value 0.
        if (parts[i].empty()) continue;
        add_button(dialog, parts[i].c_str(), i + 1 < parts.size() ? static_cast<int>(i + 1) : 0);
      }
      break;
    }
    default:
      // A lone OK button also answers 0, so a caller cannot tell it from a closed window.
      add_button(dialog, "gtk-ok", 0);
      break;
  }
}

// The spacing of a message dialog: icon and text side by side.
void lay_out_message(Widget *dialog, int icon, const char *text) {
  Widget *hbox = qvg::gtk_hbox_new(0, 12);
  Widget *vbox = qvg::gtk_vbox_new(0, 12);
  qvg::gtk_container_set_border_width(container_of(hbox), 5);
  // Icon kinds count from 1 and the table from 0, so kind 2 takes entry 1, the error image. The
  // range test protects the table index, and any other kind leaves the text alone in the row.
  if (icon >= X11_ICON_INFORMATION && icon <= X11_ICON_QUESTION) {
    Widget *image = qvg::gtk_image_new_from_stock(kIconStock[icon - 1], qvg::ICON_SIZE_DIALOG);
    qvg::gtk_misc_set_alignment(misc_of(image), 0.0f, 0.0f);
    qvg::gtk_box_pack_start(box_of(hbox), image, 0, 0, 0);
  }
  // The label expands and fills while the icon does not, so extra width goes to the text.
  qvg::gtk_box_pack_start(box_of(hbox), top_left_label(text), 1, 1, 0);
  qvg::gtk_box_pack_start(box_of(vbox), hbox, 1, 1, 0);
  Widget *content = x11_dialog_content_area(dialog);
  Widget *actions = x11_dialog_action_area(dialog);
  if (content != nullptr) {
    qvg::gtk_box_pack_start(box_of(content), vbox, 1, 1, 0);
    qvg::gtk_box_set_spacing(box_of(content), 14);
  }
  if (actions != nullptr) qvg::gtk_box_set_spacing(box_of(actions), 6);
  qvg::gtk_container_set_border_width(container_of(dialog), 5);
}

// Numeric entries: typed text keeps its digits, minus signs and points.
void keep_numbers(Widget *editable, const char *text, int length, int *position, void *data) {
  // GTK may pass a negative length for text that ends in a null byte.
  if (length < 0) length = static_cast<int>(std::strlen(text));
  std::string kept;
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') kept.push_back(c);
  }
  // Inserting the kept text emits "insert-text" again, which would call this handler without end,
  // so it is blocked around the insertion. The match is on function and data, so the data must be
  // the value given when the handler was connected.
  auto handler = reinterpret_cast<void *>(keep_numbers);
  int mask = qvg::SIGNAL_MATCH_FUNC | qvg::SIGNAL_MATCH_DATA;
  qvg::g_signal_handlers_block_matched(editable, mask, 0, 0, nullptr, handler, data);
  // Pasting "1a2" inserts "12", and the insertion moves the position past the new text. When no
  // character is kept, nothing is inserted and the position stays put.
  if (!kept.empty()) {
    qvg::gtk_editable_insert_text(x11_gtk_cast(editable, qvg::gtk_editable_get_type), kept.c_str(),
                                  static_cast<int>(kept.size()), position);
  }
  qvg::g_signal_handlers_unblock_matched(editable, mask, 0, 0, nullptr, handler, data);
  // The filtered text is already in the entry, so the original emission has to stop here, or the
  // default handler would add the unfiltered text as well.
  qvg::g_signal_stop_emission_by_name(editable, "insert-text");
}

// The context for read_entry. It sits on the stack of x11_gtk_string_dialog, so it is valid just
// for the length of that call.
struct StringDialog {
  qvRequestBlock *block;
  Widget *entry;
};

// Any response but OK leaves the block untouched and relies on the caller having cleared
// text_result. After OK, a null result is taken as a failed conversion and reported as ERR_MEM.
void read_entry(Widget *, int response, void *context) {
  auto *dialog = static_cast<StringDialog *>(context);
  if (response != 1) return;
  const char *text = qvg::gtk_entry_get_text(x11_gtk_cast(dialog->entry, qvg::gtk_entry_get_type));
  dialog->block->text_result = x11_from_gtk_text(text);
  if (dialog->block->text_result == nullptr) dialog->block->error = ERR_MEM;
}

// The context for read_selection. The selection object belongs to the tree view, so it must not be
// used once the dialog is destroyed.
struct ListDialog {
  qvRequestBlock *block;
  qvg::TreeSelection *selection;
};

void read_selection(Widget *, int response, void *context) {
  auto *dialog = static_cast<ListDialog *>(context);
  // Setting -1 first covers cancelling, closing, an OK with no row selected and a missing path
  // alike.
  dialog->block->index = -1;
  qvg::TreeModel *model = nullptr;
  qvg::TreeIter iter{};
  if (response != 1 || !qvg::gtk_tree_selection_get_selected(dialog->selection, &model, &iter)) return;
  qvg::TreePath *path = qvg::gtk_tree_model_get_path(model, &iter);
  if (path == nullptr) return;
  const int *indices = qvg::gtk_tree_path_get_indices(path);
  // The list is flat, so the first index of the path is the row number, which equals the position
  // of the choice in the block. The index array belongs to the path and has to be read before the
  // path is freed.
  if (indices != nullptr) dialog->block->index = indices[0];
  qvg::gtk_tree_path_free(path);
}

// The list's rows: each choice converted and escaped for markup.
int fill_list(qvg::ListStore *store, const char *choices) {
  // The choices are strings laid end to end, closed by an empty one: "Red", "Blue" and an empty
  // string give rows 0 and 1 and a count of 2. A null pointer gives no rows.
  int count = 0;
  for (const char *choice = choices; choice != nullptr && *choice != '\0'; choice += std::strlen(choice) + 1) {
    qvGtkText text(choice);
    // The column shows its text as markup, so a bare ampersand in a choice such as "R&D" would be
    // malformed without this. The escaped copy is allocated by GLib and goes back through g_free.
    char *escaped = qvg::g_markup_escape_text(text.get(), -1);
    qvg::TreeIter iter{};
    qvg::gtk_list_store_insert(store, &iter, count);
    qvg::gtk_list_store_set_text(store, &iter, escaped != nullptr ? escaped : "");
    if (escaped != nullptr) qvg::g_free(escaped);
    ++count;
  }
  return count;
}

}  // namespace

// The response is itself the answer, so no reader is passed. The result is 1 once the dialog has
// run and -1 when it could not be made; the button value goes into the index.
void x11_gtk_system_dialog(qvRequestBlock *block) {
  Widget *dialog = new_dialog(block->title, false);
  if (dialog == nullptr) {
    block->result = -1;
    return;
  }
  add_buttons(dialog, block);
  lay_out_message(dialog, block->icon, block->text);
  int response = x11_run_dialog(dialog, nullptr, nullptr, true);
  // A window-manager close or no response counts as 0.
  block->index = response >= 0 ? response : 0;
  block->result = 1;
}

// The result is 1 with a text, 0 when the user backs out or the text could not be converted, and
// -1 when there is no dialog.
void x11_gtk_string_dialog(qvRequestBlock *block) {
  Widget *dialog = new_dialog(block->title, false);
  if (dialog == nullptr) {
    block->result = -1;
    return;
  }
  add_button(dialog, "gtk-ok", 1);
  add_button(dialog, "gtk-cancel", 0);
  Widget *vbox = qvg::gtk_vbox_new(0, 6);
  qvg::gtk_container_set_border_width(container_of(vbox), 5);
  qvg::gtk_box_pack_start(box_of(vbox), top_left_label(block->text), 0, 0, 0);
  Widget *entry = qvg::gtk_entry_new();
  Widget *typed_entry = x11_gtk_cast(entry, qvg::gtk_entry_get_type);
  qvGtkText initial(block->default_text);
  qvg::gtk_entry_set_text(typed_entry, initial.get());
  // A limit of zero or less leaves the length free. Since the default text is already set, GTK
  // cuts it down if it exceeds the limit.
  if (block->max_chars > 0) qvg::gtk_entry_set_max_length(typed_entry, block->max_chars);
  if (block->hidden) qvg::gtk_entry_set_visibility(typed_entry, 0);
  if (block->geometry.width > 0) qvg::gtk_widget_set_size_request(entry, block->geometry.width, -1);
  // The filter is connected after the default text is set, so a default such as "n/a" is not
  // stripped. The null data passed here is what keep_numbers matches when it blocks itself.
  if (block->string_type == X11_STRING_NUMBERS) {
    qvg::g_signal_connect_data(entry, "insert-text", reinterpret_cast<qvg::Callback>(keep_numbers), nullptr, nullptr,
                               0);
  }
  qvg::gtk_box_pack_start(box_of(vbox), entry, 0, 0, 0);
  if (Widget *content = x11_dialog_content_area(dialog)) qvg::gtk_box_pack_start(box_of(content), vbox, 1, 1, 0);
  qvg::gtk_dialog_set_default_response(dialog_of(dialog), 1);
  StringDialog context{block, entry};
  // This must be cleared before the run, because read_entry writes it just for OK and the result
  // below depends on it being null otherwise.
  block->text_result = nullptr;
  x11_run_dialog(dialog, read_entry, &context, true);
  block->result = block->text_result != nullptr ? 1 : 0;
}

void x11_gtk_list_dialog(qvRequestBlock *block) {
  Widget *dialog = new_dialog(block->title, true);
  qvg::GType column_types[1] = {qvg::TYPE_STRING};
  qvg::ListStore *store = dialog != nullptr ? qvg::gtk_list_store_newv(1, column_types) : nullptr;
  if (store == nullptr) {
    // The dialog has not reached x11_run_dialog yet, so this path has to destroy it itself when
    // the store fails.
    if (dialog != nullptr) qvg::gtk_widget_destroy(dialog);
    block->result = -1;
    return;
  }
  add_button(dialog, "gtk-ok", 1);
  add_button(dialog, "gtk-cancel", 0);
  int count = fill_list(store, block->choices);
  Widget *view = qvg::gtk_tree_view_new();
  Widget *tree = x11_gtk_cast(view, qvg::gtk_tree_view_get_type);
  qvg::gtk_tree_view_set_model(tree, x11_gtk_cast(store, qvg::gtk_tree_model_get_type));
  qvg::g_object_unref(store);  // the view holds it
  // The markup column and the escaping in fill_list belong together; changing one means changing
  // the other.
  qvg::gtk_tree_view_append_column(tree, qvg::gtk_tree_view_column_new_with_markup(qvg::gtk_cell_renderer_text_new()));
  qvg::gtk_tree_view_set_headers_visible(tree, 0);
  Widget *scrolled = qvg::gtk_scrolled_window_new(nullptr, nullptr);
  qvg::gtk_scrolled_window_set_policy(x11_gtk_cast(scrolled, qvg::gtk_scrolled_window_get_type), qvg::POLICY_AUTOMATIC,
                                      qvg::POLICY_ALWAYS);
  qvg::gtk_container_add(container_of(scrolled), view);
  // The larger of request and floor wins for each side separately: a request of 300 by 100 gives
  // 300 by 200.
  int width = block->geometry.width > kMinListWidth ? block->geometry.width : kMinListWidth;
  int height = block->geometry.height > kMinListHeight ? block->geometry.height : kMinListHeight;
  qvg::gtk_widget_set_size_request(scrolled, width, height);
  Widget *vbox = qvg::gtk_vbox_new(0, 6);
  qvg::gtk_container_set_border_width(container_of(vbox), 5);
  qvg::gtk_box_pack_start(box_of(vbox), top_left_label(block->text), 0, 0, 0);
  qvg::gtk_box_pack_start(box_of(vbox), scrolled, 1, 1, 0);
  if (Widget *content = x11_dialog_content_area(dialog)) qvg::gtk_box_pack_start(box_of(content), vbox, 1, 1, 0);

  qvg::TreeSelection *selection = qvg::gtk_tree_view_get_selection(tree);
  // With three choices, 0 to 2 are accepted as the initial row, while 3 or -1 leaves the list
  // without a selection.
  if (block->selected >= 0 && block->selected < count) {
    qvg::TreePath *path = qvg::gtk_tree_path_new_from_index(block->selected);
    qvg::gtk_tree_selection_select_path(selection, path);
    qvg::gtk_tree_view_scroll_to_cell(tree, path, nullptr, 0, 0.0f, 0.0f);
    qvg::gtk_tree_path_free(path);
  } else {
    qvg::gtk_tree_selection_unselect_all(selection);
  }
  ListDialog context{block, selection};
  x11_run_dialog(dialog, read_selection, &context, true);
  // Row 0 is a valid pick, so the test is against zero inclusive, and -1 from read_selection
  // becomes the result 0.
  block->result = block->index >= 0 ? 1 : 0;
}
