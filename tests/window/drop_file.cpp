// Drops a file on a point of the screen the way a person does: a drag source window offering
// the file's URI, and the X test extension pressing, moving and releasing the pointer.
//
//   drop_file <file> <x> <y>
//
// Exits 0 once the drag has ended, 1 when it did not end in time.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSourceX = 1400;
constexpr int kSourceY = 40;
constexpr int kSourceSize = 120;
constexpr int kSteps = 12;
constexpr guint kStepMs = 60;
constexpr guint kGiveUpMs = 10000;

struct Drag {
  std::string uri;
  int target_x;
  int target_y;
  int step = 0;
  bool ended = false;
};

Display* x_display() {
  return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

void move_pointer(int x, int y) {
  XTestFakeMotionEvent(x_display(), -1, x, y, CurrentTime);
  XFlush(x_display());
}

void press(bool down) {
  XTestFakeButtonEvent(x_display(), 1, down ? True : False, CurrentTime);
  XFlush(x_display());
}

// One pointer step per tick: press on the source, glide to the target, release there.
gboolean step(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  const int start_x = kSourceX + kSourceSize / 2;
  const int start_y = kSourceY + kSourceSize / 2;
  if (drag.step == 0) {
    move_pointer(start_x, start_y);
  } else if (drag.step == 1) {
    press(true);
  } else if (drag.step <= kSteps + 1) {
    const int done = drag.step - 1;
    move_pointer(start_x + (drag.target_x - start_x) * done / kSteps,
                 start_y + (drag.target_y - start_y) * done / kSteps);
  } else if (drag.step == kSteps + 4) {
    press(false);
    return G_SOURCE_REMOVE;
  }
  ++drag.step;
  return G_SOURCE_CONTINUE;
}

void offer_uri(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer user) {
  char* uris[] = {static_cast<Drag*>(user)->uri.data(), nullptr};
  gtk_selection_data_set_uris(data, uris);
}

void end_drag(GtkWidget*, GdkDragContext*, gpointer user) {
  static_cast<Drag*>(user)->ended = true;
  gtk_main_quit();
}

gboolean give_up(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: drop_file <file> <x> <y>\n");
    return 2;
  }
  gtk_init(nullptr, nullptr);
  char* uri = g_filename_to_uri(argv[1], nullptr, nullptr);
  if (uri == nullptr) {
    std::fprintf(stderr, "drop_file: %s is not an absolute path\n", argv[1]);
    return 2;
  }
  Drag drag{.uri = uri, .target_x = std::atoi(argv[2]), .target_y = std::atoi(argv[3])};
  g_free(uri);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drop source");
  gtk_window_set_default_size(GTK_WINDOW(window), kSourceSize, kSourceSize);
  gtk_window_move(GTK_WINDOW(window), kSourceX, kSourceY);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), source);
  GtkTargetEntry uri_list{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(offer_uri), &drag);
  g_signal_connect(source, "drag-end", G_CALLBACK(end_drag), &drag);
  gtk_widget_show_all(window);

  g_timeout_add(kStepMs, step, &drag);
  g_timeout_add(kGiveUpMs, give_up, nullptr);
  gtk_main();
  return drag.ended ? 0 : 1;
}
