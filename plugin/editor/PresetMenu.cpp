/*
 * Builds the preset bar's menu from one listing of the library, sorting each entry by its factory
 * flag and group into factory sub-menus, the player's top level or the player's sub-menus. Groups
 * keeps the sub-menus in first-seen order and ticks the one that holds the live preset. The
 * actions follow below a separator, and liveName labels the live sound.
 */
#include "plugin/editor/PresetMenu.h"

#include <map>

namespace
{
// Sub-menus in the order their groups first appear in the listing.
struct Groups
{
  std::vector<juce::String> order;
  std::map<juce::String, juce::PopupMenu> menus;
  std::map<juce::String, bool> holdsLive;

  juce::PopupMenu& menuFor(const juce::String& group, bool live)
  {
    // Only a group's first item fixes its place in the order; later items just add to its menu.
    if (menus.find(group) == menus.end())
      order.push_back(group);
    // Once any item of the group is live, the group stays ticked.
    holdsLive[group] = holdsLive[group] || live;
    return menus[group];
  }
  void addTo(juce::PopupMenu& menu)
  {
    for (const auto& group : order)
      menu.addSubMenu(group, menus[group], true, nullptr, holdsLive[group]);
  }
};
} // namespace

juce::PopupMenu PresetMenu::build(const PresetSession& session, const std::vector<PresetLibrary::Entry>& entries)
{
  const auto liveKey = session.getKey();
  Groups factory, player;
  juce::PopupMenu menu, playerTop;
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const auto& entry = entries[i];
    // With an empty live key nothing is ticked, so an entry whose key happens to be empty is never
    // taken for the live one.
    const bool live = liveKey.isNotEmpty() && entry.key() == liveKey;
    juce::PopupMenu::Item item(entry.name);
    // Position i in entries becomes id firstPresetId + i, so entries[3] is item 1003 and perform
    // can index the same listing back.
    item.setID(firstPresetId + (int)i).setTicked(live);
    if (entry.factory)
      factory.menuFor(entry.group, live).addItem(item);
    else if (entry.group.isEmpty())
      playerTop.addItem(item);
    else
      player.menuFor(entry.group, live).addItem(item);
  }

  menu.addSectionHeader("FACTORY");
  factory.addTo(menu);
  menu.addSectionHeader("USER");
  // This disabled placeholder with id -1 appears only when the player has neither top-level
  // presets nor groups.
  if (playerTop.getNumItems() == 0 && player.order.empty())
    menu.addItem(-1, "(none saved yet)", false);
  for (juce::PopupMenu::MenuItemIterator it(playerTop); it.next();)
    menu.addItem(it.getItem());
  player.addTo(menu);

  const auto entry = session.getEntry();
  // Rename and Delete are enabled only while the live preset is the player's own, not a factory
  // one or none.
  const bool players = entry && !entry->factory;
  menu.addSeparator();
  // Without a player's preset to save over, Save asks for a name as "Save as..." does.
  menu.addItem(saveId, "Save");
  menu.addItem(saveAsId, juce::String::fromUTF8("Save as\xe2\x80\xa6"));
  menu.addItem(renameId, juce::String::fromUTF8("Rename\xe2\x80\xa6"), players);
  menu.addItem(deleteId, juce::String::fromUTF8("Delete\xe2\x80\xa6"), players);
  menu.addSeparator();
  menu.addItem(loadFileId, juce::String::fromUTF8("Load preset file\xe2\x80\xa6"));
  menu.addItem(openFolderId, "Open preset folder");
  return menu;
}

juce::String PresetMenu::liveName(const PresetSession& session, bool modified)
{
  const auto name = session.getName();
  if (name.isNotEmpty())
    return name;
  return modified ? "No preset" : "Default";
}
