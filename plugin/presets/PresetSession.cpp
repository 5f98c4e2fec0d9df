/*
 * Keeps which preset the live sound came from and two A/B slots, of which slots[active] is the
 * live one. Loads pass through becomeLive, which has the owner apply the sound and then records
 * the preset's name, key and base sound. Saves record the captured sound as the base, and
 * isModified compares the owner's current sound with that base. Every change ends in changed(),
 * which bumps the counter pollers watch. toState and restore carry both slots in a PRESETS tree,
 * the inactive one with its kept sound as a preset tree.
 */
#include "plugin/presets/PresetSession.h"

#include "plugin/files/ErrorText.h"
#include "plugin/state/StoredNumber.h"

namespace
{
const juce::Identifier activeProperty("active"), slotType("SLOT"), nameProperty("name"), keyProperty("key"),
    modifiedProperty("modified");
// Stored as the active property and used in undo names; restore reads anything but "B" as slot 0.
const char* const slotNames[2] = {"A", "B"};
} // namespace

PresetSession::PresetSession(Owner& o, PresetLibrary l) : owner(o), library(std::move(l))
{
}

std::optional<PresetLibrary::Entry> PresetSession::getEntry() const
{
  return live().key.isEmpty() ? std::nullopt : library.find(live().key);
}

bool PresetSession::isModified() const
{
  const auto& slot = live();
  const auto& processor = owner.getProcessor();
  // With no base but a name or key (a slot restored as modified), the sound counts as changed.
  if (slot.base)
    return !owner.captureSound().soundsLike(*slot.base, processor);
  // No preset yet: the sound a fresh plug-in starts with is the base.
  if (slot.name.isEmpty() && slot.key.isEmpty())
    return !owner.captureSound().soundsLike(SoundSnapshot::defaults(processor), processor);
  return true;
}

void PresetSession::becomeLive(const PresetFile::Preset& preset, const juce::String& key)
{
  owner.applySound(preset.sound, "Load preset " + preset.name);
  auto& slot = live();
  slot.name = preset.name;
  slot.key = key;
  slot.base = preset.sound;
  changed();
}

void PresetSession::load(const PresetLibrary::Entry& entry)
{
  // library.load runs before becomeLive, so a thrown error leaves both the sound and the slot
  // untouched.
  becomeLive(library.load(entry, owner.getProcessor()), entry.key());
}

void PresetSession::loadFile(const juce::File& file)
{
  PresetLibrary::Entry entry;
  entry.file = file;
  // The key comes from an Entry holding only the file, because PresetFile::read reads the file
  // directly, without the library's listing.
  becomeLive(PresetFile::read(file, owner.getProcessor()), entry.key());
}

juce::String PresetSession::step(int delta)
{
  const auto entries = library.allEntries();
  const int count = (int)entries.size();
  if (count == 0)
    return {};
  int position = -1;
  for (int i = 0; i < count; ++i)
    if (entries[(size_t)i].key() == live().key)
      position = i;
  // From no preset, forward starts at the first and back at the last.
  if (position < 0)
    position = delta > 0 ? -1 : count;
  juce::StringArray refusals;
  for (int tries = 0; tries < count; ++tries)
  {
    // Keeps the index in 0..count-1 for a negative delta: count 5, position 0, delta -1 gives (-1
    // % 5 + 5) % 5 = 4. A refused entry is skipped by taking another step, for at most count
    // tries.
    position = ((position + delta) % count + count) % count;
    try
    {
      load(entries[(size_t)position]);
      break;
    }
    catch (const PresetFile::Error& e)
    {
      refusals.add(errorText(e));
    }
  }
  return refusals.joinIntoString("\n");
}

bool PresetSession::save()
{
  const auto entry = getEntry();
  // Only a player's preset still in the library can be saved over.
  if (!entry || entry->factory)
    return false;
  saveAs(entry->name, entry->group);
  return true;
}

void PresetSession::saveAs(const juce::String& name, const juce::String& group)
{
  // One capture serves as both the file's content and the new base, so isModified is false right
  // after.
  const auto sound = owner.captureSound();
  const auto entry = library.save(name, group, sound);
  auto& slot = live();
  slot.name = name;
  slot.key = entry.key();
  slot.base = sound;
  changed();
}

void PresetSession::rename(const juce::String& newName)
{
  const auto entry = getEntry();
  if (!entry)
    throw PresetFile::Error((live().name + ": not a saved preset").toStdString());
  // The base stays as it was, since a rename does not change the sound.
  const auto renamed = library.rename(*entry, newName, owner.getProcessor());
  live().name = renamed.name;
  live().key = renamed.key();
  changed();
}

void PresetSession::remove()
{
  const auto entry = getEntry();
  if (!entry)
    throw PresetFile::Error((live().name + ": not a saved preset").toStdString());
  library.remove(*entry);
  // Name and base stay, so the bar still shows the name, but getEntry now gives nothing and save()
  // returns false.
  live().key = {};
  changed();
}

void PresetSession::selectSlot(int slot)
{
  slot = juce::jlimit(0, 1, slot);
  if (slot == active)
    return;
  // Taken before applySound replaces the live sound.
  const auto leavingSound = owner.captureSound();
  auto& arriving = slots[(size_t)slot];
  // Applied before the slots change, so that the undo history finds them as they were before the flip.
  owner.applySound(arriving.sound ? *arriving.sound : leavingSound, juce::String("Switch to ") + slotNames[slot]);
  auto& leaving = live();
  leaving.sound = leavingSound;
  // Copying the whole slot carries over name, key and base, and the owner has just applied
  // leavingSound, so the first flip is silent.
  if (!arriving.sound)
  {
    // The first flip: the other slot starts as a copy of this one.
    arriving = leaving;
  }
  active = slot;
  // Only the inactive slot keeps a sound; the live one's is the owner's.
  arriving.sound.reset();
  changed();
}

void PresetSession::copyActiveToOther()
{
  auto& other = slots[(size_t)(1 - active)];
  other = live();
  other.sound = owner.captureSound();
  changed();
}

PresetSession::Memory PresetSession::getMemory() const
{
  return {slots, active};
}

void PresetSession::setMemory(const Memory& memory)
{
  slots = memory.slots;
  active = juce::jlimit(0, 1, memory.active);
  changed();
}

juce::ValueTree PresetSession::toState() const
{
  // A session that never saw a preset or a flip adds nothing, so such states stay what older versions
  // wrote.
  const auto untouched = [](const Slot& slot) { return slot.name.isEmpty() && slot.key.isEmpty() && !slot.sound; };
  // An untouched session returns an invalid tree, so nothing is added to the state.
  if (active == 0 && untouched(slots[0]) && untouched(slots[1]))
    return {};
  juce::ValueTree state(stateType);
  state.setProperty(activeProperty, slotNames[active], nullptr);
  for (int i = 0; i < 2; ++i)
  {
    const auto& slot = slots[(size_t)i];
    juce::ValueTree child(slotType);
    child.setProperty(nameProperty, slot.name, nullptr);
    child.setProperty(keyProperty, slot.key, nullptr);
    const bool live = i == active;
    // The live slot's base is the sound itself when unchanged; the other's, its kept sound.
    const bool modified = live ? isModified()
                               : (!slot.base || !slot.sound || !slot.sound->soundsLike(*slot.base, owner.getProcessor()));
    child.setProperty(modifiedProperty, modified, nullptr);
    // The live slot's sound is not written here; restore takes it as liveSound.
    if (!live && slot.sound)
      child.appendChild(PresetFile::toTree(slot.name, *slot.sound), nullptr);
    state.appendChild(child, nullptr);
  }
  return state;
}

void PresetSession::restore(const juce::ValueTree& state, const SoundSnapshot& liveSound)
{
  // Everything is reset first, so an invalid state leaves both slots empty with slot 0 active.
  slots = {};
  active = state[activeProperty].toString() == slotNames[1] ? 1 : 0;
  for (int i = 0; i < 2; ++i)
  {
    auto& slot = slots[(size_t)i];
    const auto child = state.getChild(i);
    // Children are matched by position, A then B; a child of another type leaves that slot empty.
    if (!child.hasType(slotType))
      continue;
    slot.name = child[nameProperty].toString();
    slot.key = child[keyProperty].toString();
    const bool modified = StoredNumber::toBool(child[modifiedProperty]);
    if (i == active)
    {
      // A modified live slot gets no base, so isModified reports it as changed.
      if (!modified)
        slot.base = liveSound;
      continue;
    }
    const auto kept = child.getChildWithName(PresetFile::rootType);
    if (!kept.isValid())
      continue;
    try
    {
      slot.sound = PresetFile::fromTree(slot.name, kept, owner.getProcessor(), slot.name).sound;
      if (!modified)
        slot.base = slot.sound;
    }
    catch (const PresetFile::Error&)
    {
      // A slot that cannot be read back starts again as a copy of the live one at the next flip.
      slot = {};
    }
  }
  changed();
}
