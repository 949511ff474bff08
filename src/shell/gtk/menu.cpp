/*
 * Builds the application menu bar from a MenuBar description. install_menu runs one SubmenuBuilder
 * per submenu; each builder fills GMenu sections and records every custom item in a fresh
 * MenuState. Only when every entry succeeded are the bar's items swapped and the new state stored
 * in the app. On an error, the visible bar is left untouched. relabel_menu_item later uses the
 * recorded section and position to replace one custom item with a relabelled copy.
 */
#include <vector>

#include "shell/accelerator.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/menu_actions.hpp"

namespace shell::gtk {
namespace {

// Builds one submenu; a separator starts a new section, as GMenu models
// draw separators between sections.
class SubmenuBuilder {
 public:
  // The first section is created up front, so entries before any separator have a section to go
  // into.
  SubmenuBuilder(GtkApp& app, MenuState& state) : app_(app), state_(state) { new_section(); }

  Result<void> add(const MenuEntry& entry) {
    if (std::holds_alternative<Separator>(entry)) {
      new_section();
      return {};
    }
    if (const auto* item = std::get_if<CustomItem>(&entry)) return add_custom(*item);
    add_predefined(std::get<PredefinedItem>(entry));
    return {};
  }

  // Moves the model out; the builder is not meant to be used afterwards.
  GObjectPtr<GMenu> finish() { return std::move(submenu_); }

 private:
  void new_section() {
    section_ = GObjectPtr<GMenu>::adopt(g_menu_new());
    // The still-empty section is linked into the submenu now, which keeps sections in entry order;
    // items added later appear through the live model.
    g_menu_append_section(submenu_.get(), nullptr, G_MENU_MODEL(section_.get()));
  }

  void append(const GObjectPtr<GMenuItem>& item) { g_menu_append_item(section_.get(), item.get()); }

  Result<void> add_custom(const CustomItem& item) {
    // The map starts empty for each install, so a duplicate here means one within the new menu.
    if (state_.custom.contains(item.id)) return std::unexpected("menu item id `" + item.id + "` is used twice");
    std::optional<std::string> accel;
    // The accelerator is parsed before any action is added, so a bad accelerator fails without
    // registering one.
    if (item.accelerator) {
      auto parsed = parse_accelerator(*item.accelerator);
      if (!parsed) return std::unexpected(parsed.error());
      accel = gtk_accelerator_text(*parsed);
    }
    const std::string action = add_custom_action(app_, item.id, item.enabled);
    auto menu_item = make_menu_item(item.label, action, accel);
    if (accel) {
      const char* accels[] = {accel->c_str(), nullptr};
      gtk_application_set_accels_for_action(app_.application(), action.c_str(), accels);
    }
    // The count taken before appending is the index the item will take, e.g. 2 in a section
    // already holding two items; relabel_menu_item relies on it.
    const int position = g_menu_model_get_n_items(G_MENU_MODEL(section_.get()));
    append(menu_item);
    state_.custom.emplace(item.id, CustomItemSlot{section_, position, menu_item});
    return {};
  }

  void add_predefined(const PredefinedItem& item) {
    const PredefinedAction target = predefined_action(app_, item);
    append(make_menu_item(item.label, target.action, target.accel_hint));
  }

  GtkApp& app_;
  MenuState& state_;
  GObjectPtr<GMenu> submenu_ = GObjectPtr<GMenu>::adopt(g_menu_new());
  GObjectPtr<GMenu> section_;
};

}  // namespace

Result<void> install_menu(GtkApp& app, const MenuBar& menu) {
  assert_main_thread("install_menu");
  // The windows show the application's one model and follow its changes;
  // it takes the new submenus only once all of them could be built.
  MenuState state{app.menu().bar, {}};
  std::vector<GObjectPtr<GMenuItem>> submenus;
  for (const Submenu& submenu : menu.submenus) {
    SubmenuBuilder builder(app, state);
    for (const MenuEntry& entry : submenu.entries)
      if (auto added = builder.add(entry); !added) return added;
    auto model = builder.finish();
    // A disabled submenu shows its title but cannot be opened.
    submenus.push_back(submenu.enabled ? GObjectPtr<GMenuItem>::adopt(g_menu_item_new_submenu(
                                             submenu.title.c_str(), G_MENU_MODEL(model.get())))
                                       : make_menu_item(submenu.title, unavailable_action(app), std::nullopt));
  }
  // The bar object itself is kept, so windows showing it pick up the new items.
  g_menu_remove_all(state.bar.get());
  for (const auto& item : submenus) g_menu_append_item(state.bar.get(), item.get());
  app.menu() = std::move(state);
  return {};
}

Result<void> relabel_menu_item(GtkApp& app, std::string_view id, const std::string& text) {
  assert_main_thread("relabel_menu_item");
  auto it = app.menu().custom.find(id);
  if (it == app.menu().custom.end()) return std::unexpected("menu item `" + std::string(id) + "` not found");
  CustomItemSlot& slot = it->second;
  // A GMenu item cannot change in place: put a copy with the new label at its position.
  auto replacement = GObjectPtr<GMenuItem>::adopt(g_menu_item_new_from_model(G_MENU_MODEL(slot.section.get()), slot.position));
  g_menu_item_set_label(replacement.get(), text.c_str());
  g_menu_remove(slot.section.get(), slot.position);
  g_menu_insert_item(slot.section.get(), slot.position, replacement.get());
  // The stored position stays right only while nothing else inserts into or removes from that
  // section.
  slot.item = replacement;
  return {};
}

}  // namespace shell::gtk
