// The window `main` on Linux: a GTK 3 window around a WebKitGTK 4.1 webview.
#include "window/app_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "lib/app_config.hpp"
#include "lib/app_dirs.hpp"
#include "lib/content_security_policy.hpp"
#include "window/page_policy.hpp"

namespace wrenmoor {
namespace {

// The page lives on its own custom scheme, answered from the asset table: nothing outside the
// process can reach it, and it reaches nothing outside.
constexpr const char* kScheme = "wrenmoor";
constexpr std::string_view kOrigin = "wrenmoor://app";
// window.webkit.messageHandlers.wrenmoor, the command bridge the page posts its calls to.
constexpr const char* kBridge = "wrenmoor";
constexpr std::string_view kNotJsonText =
    "invalid message: expected the JSON text of {command: string, args: object}";

constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kMinWidth = 960;
constexpr int kMinHeight = 640;

struct Shell {
  const HostFactory& make_host;
  const WindowOptions& options;
  const std::filesystem::path& data_dir;
  const std::filesystem::path& cache_dir;
  GtkApplication* app = nullptr;
  std::string csp;
  // Made when the first launch activates; a later launch only brings the window forward.
  std::unique_ptr<Host> host{};
  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool page_loaded = false;
  std::string fatal{};
};

void fail(Shell& shell, std::string message) {
  if (shell.fatal.empty()) shell.fatal = std::move(message);
  g_application_quit(G_APPLICATION(shell.app));
}

// --- the page's files ------------------------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<Asset> asset;
  if (is_on_origin(uri, kOrigin))
    asset = shell.host->assets().find(webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not part of the page", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", shell.csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control",
                              std::string(cache_control_for(*asset)).c_str());
  soup_message_headers_append(headers, "ETag", asset->etag.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// --- the command bridge ----------------------------------------------------------------------

// Holds the page's pending promise until its command answers. WebKit objects belong to the UI
// thread, so it is created, answered and destroyed there only.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The answer goes back as one string for the page to parse: WebKit moves a string far faster
  // than the structured object it would otherwise copy field by field.
  void send(const std::string& answer_json) {
    JSCValue* value = jsc_value_new_string(context_, answer_json.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct Delivery {
  std::unique_ptr<PendingReply> pending;
  std::string answer_json;
};

// Inline commands answer on the UI thread at once; worker threads hand their answer over to it.
void deliver(PendingReply* pending, std::string answer_json) {
  auto* delivery = new Delivery{std::unique_ptr<PendingReply>(pending), std::move(answer_json)};
  const auto send = [](gpointer data) -> gboolean {
    auto* delivery = static_cast<Delivery*>(data);
    delivery->pending->send(delivery->answer_json);
    return G_SOURCE_REMOVE;
  };
  const auto release = [](gpointer data) { delete static_cast<Delivery*>(data); };
  if (g_main_context_is_owner(g_main_context_default())) {
    send(delivery);
    release(delivery);
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, send, delivery, release);
}

gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  auto* pending = new PendingReply(reply, jsc_value_get_context(message));
  const char* page = webkit_web_view_get_uri(shell.view);
  if (page == nullptr || !is_on_origin(page, kOrigin)) {
    deliver(pending, bridge_answer(std::unexpected(
                         "command bridge: only the app's own page may call commands")));
    return TRUE;
  }
  // A call arrives as the JSON text of {command, args}, decoded here once.
  if (!jsc_value_is_string(message)) {
    deliver(pending, bridge_answer(std::unexpected(std::string(kNotJsonText))));
    return TRUE;
  }
  char* text = jsc_value_to_string(message);
  auto call = decode_bridge_call(text != nullptr ? text : "");
  g_free(text);
  if (!call) {
    deliver(pending, bridge_answer(std::unexpected(std::move(call.error().error))));
    return TRUE;
  }
  shell.host->dispatcher().dispatch(
      call->command, std::move(call->args),
      [pending](CommandResult result) { deliver(pending, bridge_answer(result)); });
  return TRUE;
}

// --- navigation lock and link-opening service ------------------------------------------------

void open_in_default_handler(const char* uri) {
  g_app_info_launch_default_for_uri_async(
      uri, nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          g_printerr("wrenmoor: no application opened the link: %s\n", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

// The webview never leaves the app's origin: files the page makes are saved as downloads, every
// other navigation, a dropped file's among them, is refused, and new windows are never created.
// Links meant for a new window go to the system's default handler when the link-opening service
// allows them.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  if (!new_window && is_on_origin(uri, kOrigin)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (!new_window && is_page_made_content(uri, kOrigin)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const LinkActivation link{
      .uri = uri,
      .primary_button = webkit_navigation_action_get_navigation_type(action) ==
                            WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                        webkit_navigation_action_get_mouse_button(action) == GDK_BUTTON_PRIMARY,
      .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
      .new_window =
          new_window && g_strcmp0(webkit_navigation_action_get_frame_name(action), "_blank") == 0,
      .ctrl_or_shift = (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0,
      .meta_or_alt = (modifiers & (GDK_MOD1_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0,
  };
  if (opens_in_default_handler(link)) open_in_default_handler(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* refuse_new_window(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

// A desktop app's context menu edits text; it does not browse (back, reload, open in new window).
gboolean keep_editing_items(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                            WebKitHitTestResult*, gpointer) {
  static constexpr std::array kEditing{
      WEBKIT_CONTEXT_MENU_ACTION_COPY,
      WEBKIT_CONTEXT_MENU_ACTION_CUT,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE,
      WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
      WEBKIT_CONTEXT_MENU_ACTION_DELETE,
      WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
      WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS,
      WEBKIT_CONTEXT_MENU_ACTION_UNICODE,
      WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
      WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
      WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
      WEBKIT_CONTEXT_MENU_ACTION_IGNORE_GRAMMAR,
  };
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (std::ranges::find(kEditing, webkit_context_menu_item_get_stock_action(entry)) ==
        kEditing.end()) {
      webkit_context_menu_remove(menu, entry);
    }
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0;
}

// --- downloads -------------------------------------------------------------------------------

// Saves into the user's download folder like a browser does. A name already taken there gets a
// number, so saving the same deliverable twice never fails or overwrites the first file; the
// name is claimed by creating the file, so two saves at once cannot pick the same one.
std::filesystem::path claim_download_path(const char* suggested) {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path folder = downloads != nullptr ? downloads : g_get_home_dir();
  std::filesystem::path name =
      std::filesystem::path(suggested != nullptr ? suggested : "").filename();
  if (name.empty() || name == "." || name == "..") name = "download";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (unsigned n = 0;; ++n) {
    const std::filesystem::path candidate = folder / numbered_file_name(name.string(), n);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    // Any other failure is the download's own to report when it writes there.
    if (fd >= 0 || errno != EEXIST) return candidate;
  }
}

gboolean choose_destination(WebKitDownload* download, char* suggested, gpointer) {
  char* uri = g_filename_to_uri(claim_download_path(suggested).c_str(), nullptr, nullptr);
  // The claimed file is empty; the download replaces it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(choose_destination), nullptr);
}

// --- start-up failures -----------------------------------------------------------------------

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Shell*>(data)->page_loaded = true;
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.page_loaded ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
    return FALSE;
  }
  fail(shell, fmt::format("the page {} could not be loaded: {}", uri, error->message));
  return TRUE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  fail(*static_cast<Shell*>(data), reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                       ? "the page's web process exceeded its memory limit"
                                       : "the page's web process crashed");
}

// --- automation (window tests only) ----------------------------------------------------------

WebKitWebView* hand_over_main_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Shell*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(std::string(app_config::kVersion).c_str(), "%u.%u.%u", &major, &minor, &micro);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(app_config::kProductName).c_str());
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_main_view), data);
}

// --- assembly --------------------------------------------------------------------------------

WebKitWebContext* page_context(Shell& shell, const std::filesystem::path& data_dir,
                               const std::filesystem::path& cache_dir, bool automation) {
  // Persistent, not private: page-local storage must survive restarts.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_asset, &shell, nullptr);
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &shell);
  }
  return context;
}

WebKitWebView* page_view(Shell& shell, WebKitWebContext* context, bool automation) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridge, nullptr);
  g_signal_connect(content, fmt::format("script-message-with-reply-received::{}", kBridge).c_str(),
                   G_CALLBACK(on_bridge_message), &shell);
  WebKitSettings* settings = webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
      "enable-back-forward-navigation-gestures", FALSE, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, "settings", settings,
                                            "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &shell);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_window), &shell);
  g_signal_connect(view, "context-menu", G_CALLBACK(keep_editing_items), &shell);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &shell);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), &shell);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &shell);
  return view;
}

GtkWidget* main_window(Shell& shell) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), std::string(app_config::kProductName).c_str());
  gtk_window_set_icon_name(GTK_WINDOW(window), std::string(app_config::kIdentifier).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kWidth, kHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(shell.view));
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto& shell = *static_cast<Shell*>(data);
                     shell.window = nullptr;
                     g_application_quit(G_APPLICATION(shell.app));
                   }),
                   &shell);
  // window.close() from the page or the automation session closes the app.
  g_signal_connect_swapped(shell.view, "close", G_CALLBACK(gtk_widget_destroy), window);
  return window;
}

// The first launch opens the window; a launch while it is open (GApplication finds the first
// on the session bus) only brings that window forward, so two windows never share the database.
void on_activate(GtkApplication* app, gpointer data) {
  auto& shell = *static_cast<Shell*>(data);
  if (shell.window != nullptr) {
    gtk_window_present(GTK_WINDOW(shell.window));
    return;
  }
  shell.host = shell.make_host();
  shell.context = page_context(shell, shell.data_dir, shell.cache_dir, shell.options.automation);
  shell.view = page_view(shell, shell.context, shell.options.automation);
  shell.window = main_window(shell);
  gtk_application_add_window(app, GTK_WINDOW(shell.window));
  webkit_web_view_load_uri(shell.view,
                           fmt::format("{}/{}", kOrigin, app_config::kEntryPage).c_str());
  gtk_widget_show_all(shell.window);
  gtk_window_present(GTK_WINDOW(shell.window));
}

}  // namespace

std::expected<void, std::string> run_main_window(const HostFactory& make_host,
                                                 const WindowOptions& options) {
  auto data_dir = app_data_dir();
  if (!data_dir) return std::unexpected(fmt::format("app data dir: {}", data_dir.error()));
  auto cache_dir = app_cache_dir();
  if (!cache_dir) return std::unexpected(fmt::format("app cache dir: {}", cache_dir.error()));

  // The program name becomes the window's class, which the desktop entry names.
  g_set_prgname(std::string(app_config::kIdentifier).c_str());
  g_set_application_name(std::string(app_config::kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected("cannot open the window: no graphical display is available");
  }

  // A window driven by the window tests stands alone, whatever else runs on the session bus.
  GtkApplication* app =
      gtk_application_new(std::string(app_config::kIdentifier).c_str(),
                          options.automation ? G_APPLICATION_NON_UNIQUE : G_APPLICATION_FLAGS_NONE);
  Shell shell{.make_host = make_host,
              .options = options,
              .data_dir = *data_dir,
              .cache_dir = *cache_dir,
              .app = app,
              .csp = content_security_policy("'none'")};
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &shell);
  g_application_run(G_APPLICATION(app), 0, nullptr);

  if (shell.window != nullptr) gtk_widget_destroy(shell.window);
  if (shell.context != nullptr) g_object_unref(shell.context);
  g_object_unref(app);
  if (!shell.fatal.empty()) return std::unexpected(shell.fatal);
  return {};
}

}  // namespace wrenmoor
