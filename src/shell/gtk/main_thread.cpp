#include "shell/gtk/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "shell/fatal.hpp"

namespace shell::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); }

}  // namespace

void mark_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void assert_main_thread(const char* what) {
  if (!on_main_thread()) fatal(std::string(what) + " called off the main thread");
}

void assert_not_main_thread(const char* what) {
  if (on_main_thread()) fatal(std::string(what) + " called on the main thread, which would wait for itself");
}

void post_to_main(std::function<void()> work) {
  // An idle source always runs later, also when posted from the main thread
  // itself. GLib owns the copy from here on and frees it through drop_posted.
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  g_idle_add_full(G_PRIORITY_DEFAULT, &run_posted, owned.release(), &drop_posted);
}

}  // namespace shell::gtk
