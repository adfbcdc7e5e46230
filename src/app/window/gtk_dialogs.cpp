// The open-file dialog, owned by the window. It is shown without a nested
// main loop: the answer arrives through the dialog's response signal.

#include <cctype>
#include <filesystem>

#include "app/window/gtk_parts.h"

namespace window {

namespace {

constexpr char kStateKey[] = "zentacut-open-dialog";

// Answers once: on the user's response, or with nothing when the dialog is
// destroyed unanswered (with the window).
struct DialogState {
  FilesChosen done;
  bool answered = false;

  void Answer(std::vector<std::string> paths) {
    if (answered) return;
    answered = true;
    done(std::move(paths));
  }
};

DialogState& StateOf(GtkWidget* dialog) {
  return *static_cast<DialogState*>(g_object_get_data(G_OBJECT(dialog), kStateKey));
}

std::vector<std::string> ChosenPaths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item; item = item->next) paths.emplace_back(static_cast<const char*>(item->data));
  g_slist_free_full(names, g_free);
  return paths;
}

void OnResponse(GtkDialog* dialog, gint response, gpointer) {
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) paths = ChosenPaths(GTK_FILE_CHOOSER(dialog));
  StateOf(GTK_WIDGET(dialog)).Answer(std::move(paths));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void OnDestroy(GtkWidget* dialog, gpointer) { StateOf(dialog).Answer({}); }

std::string Trim(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// One filter per option: its patterns are separated by ';' and it is named by
// its display name, or by its patterns when it has none. A filter without
// any pattern would hide every file, so it is left out.
void AddFilter(GtkFileChooser* chooser, const shell::FileFilter& option) {
  std::vector<std::string> patterns;
  std::string_view rest = option.pattern;
  while (!rest.empty()) {
    size_t end = rest.find(';');
    std::string pattern = Trim(rest.substr(0, end));
    if (!pattern.empty()) patterns.push_back(std::move(pattern));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  if (patterns.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, (option.displayName.empty() ? option.pattern : option.displayName).c_str());
  for (const auto& pattern : patterns) gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(pattern).c_str());
  gtk_file_chooser_add_filter(chooser, filter);
}

void ApplyOptions(GtkFileChooser* chooser, const shell::DialogOptions& options, bool multiple) {
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_show_hidden(chooser, options.showHiddenFiles);
  gtk_file_chooser_set_create_folders(chooser, options.canCreateDirectories);
  for (const auto& filter : options.filters) AddFilter(chooser, filter);
  if (!options.defaultDirectory.empty()) gtk_file_chooser_set_current_folder(chooser, options.defaultDirectory.c_str());
  if (!options.defaultFilename.empty()) {
    std::error_code ignored;
    auto file = std::filesystem::absolute(std::filesystem::path(options.defaultDirectory) / options.defaultFilename, ignored);
    gtk_file_chooser_set_filename(chooser, file.c_str());
  }
}

}  // namespace

std::string CaseInsensitivePattern(std::string_view pattern) {
  std::string result;
  bool inBrackets = false;  // a [...] set is the page's own and stays as written
  for (char c : pattern) {
    unsigned char letter = static_cast<unsigned char>(c);
    if (c == '[') inBrackets = true;
    if (c == ']') inBrackets = false;
    if (inBrackets || !std::isalpha(letter)) {
      result.push_back(c);
      continue;
    }
    result += '[';
    result.push_back(static_cast<char>(std::tolower(letter)));
    result.push_back(static_cast<char>(std::toupper(letter)));
    result += ']';
  }
  return result;
}

void ShowOpenDialog(GtkWindow* parent, const shell::DialogOptions& options, bool multiple, FilesChosen done) {
  // GTK's own translations of its button labels.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.empty() ? nullptr : options.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_OPEN,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Open"), GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  ApplyOptions(GTK_FILE_CHOOSER(dialog), options, multiple);

  g_object_set_data_full(G_OBJECT(dialog), kStateKey, new DialogState{std::move(done)},
                         [](gpointer state) { delete static_cast<DialogState*>(state); });
  g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace window
