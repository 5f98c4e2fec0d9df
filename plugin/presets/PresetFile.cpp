/*
 * Turns a sound into preset XML and back. toTree writes a PARAMS element of PARAM children (an id
 * and the shortest text of its value), plus whatever the model and IR codecs add, under a root
 * that carries the format number and the name; toText serialises that tree. Reading runs fromText
 * (size, emptiness and a pre-parse check, then XML parsing) into fromTree. fromTree checks the
 * format number, starts from the processor's defaults and lets the codecs take their entries from
 * a copy of the parameters. It then checks every remaining PARAM, and only after that decodes
 * embedded files. Every refusal goes through refuse, so each Error message is the source name, a
 * colon and the reason.
 */
#include "plugin/presets/PresetFile.h"

#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "plugin/files/ErrorText.h"
#include "plugin/files/PlayerFile.h"
#include "plugin/state/ImpulseResponseStateCodec.h"
#include "plugin/state/StateTextCheck.h"
#include "plugin/state/StoredNumber.h"
#include "plugin/state/UserModelStateCodec.h"

namespace
{
const juce::Identifier formatProperty("format"), nameProperty("name");
const juce::Identifier parametersType("PARAMS"), parameterType("PARAM"), idProperty("id"),
    valueProperty("value");

using Error = PresetFile::Error;

[[noreturn]] void refuse(const juce::String& sourceName, const juce::String& reason)
{
  throw Error((sourceName + ": " + reason).toStdString());
}

// The shortest decimal text that reads back as the same float, so a file says 0.5, not 0.5000000000.
juce::String shortestText(float value)
{
  // Tries 1 to 9 significant figures and keeps the first that parses back to the identical float.
  // For 0.1f, one figure already gives "0.1", whose nearest float is 0.1f itself. Nine figures
  // reproduce any finite float, so the text after the loop is reached only by a value no try
  // matches, such as NaN, which equals nothing.
  for (int digits = 1; digits < 10; ++digits)
  {
    const auto text = juce::String(juce::String::toDecimalStringWithSignificantFigures(value, digits));
    if ((float)text.getDoubleValue() == value)
      return text;
  }
  return juce::String((double)value, 9);
}

// A plain decimal number: what the writer writes and what a person editing the file would type.
bool isPlainNumber(const juce::String& text)
{
  // Keeps out words such as inf or nan, and spaced text. Only digits, signs, a point and an
  // exponent mark are allowed, with at least one digit, so "e" or "-" alone fail while "1e-3"
  // passes. The 40-character cap also bounds the text quoted back in an error.
  return text.isNotEmpty() && text.length() <= 40 && text.containsOnly("0123456789+-.eE") &&
         text.containsAnyOf("0123456789");
}

// Linear search by parameter ID among the ranged parameters; parameters of other kinds never
// match. Null means the preset names something this processor does not have.
const juce::RangedAudioParameter* findParameter(const juce::AudioProcessor& processor, const juce::String& id)
{
  for (auto* parameter : processor.getParameters())
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
      if (ranged->getParameterID() == id)
        return ranged;
  return nullptr;
}

void readParameters(const juce::String& sourceName, const juce::ValueTree& tree,
                    const juce::AudioProcessor& processor, SoundSnapshot& sound)
{
  // IDs already read, so a second PARAM for the same ID is refused rather than quietly overriding
  // the first.
  std::set<juce::String> seen;
  for (const auto& child : tree)
  {
    // Children of other types are passed over here; fromTree hands the embedded-file entries to
    // their codecs.
    if (!child.hasType(parameterType))
      continue;
    const auto id = child[idProperty].toString();
    const auto* parameter = findParameter(processor, id);
    if (parameter == nullptr)
      refuse(sourceName, id.isEmpty() ? juce::String("damaged (a parameter without a name)")
                                      : "made by a newer version of GRAVELHORN (it sets \"" + id +
                                            "\", which this version does not have)");
    if (!seen.insert(id).second)
      refuse(sourceName, "damaged (\"" + id + "\" is set twice)");
    const auto text = child[valueProperty].toString().trim();
    const double value = StoredNumber::toDouble(text);
    const auto& range = parameter->getNormalisableRange();
    // A margin of a ten-thousandth of the range allows for rounding in the text: on a 0 to 10
    // range the slack is 0.001, so 10.0005 is taken and 10.002 refused, and the snapping below
    // brings a taken value back inside the range.
    const double slack = 1.0e-4 * (range.end - range.start);
    if (!isPlainNumber(text) || !std::isfinite(value) || value < range.start - slack || value > range.end + slack)
      refuse(sourceName, "damaged (\"" + id + "\" is \"" + text.substring(0, 40) + "\", not a value from " +
                             juce::String(range.start) + " to " + juce::String(range.end) + ")");
    // On the parameter's own steps (a whole profile, a hundredth of a dB): the value it will hold, so
    // that a hand-edited preset does not show as modified the moment it is loaded.
    sound.parameters[id] = parameter->convertFrom0to1(parameter->convertTo0to1((float)value));
  }
}

// Text that names a preset's root element but does not read is a preset damaged or cut short; anything
// else that does not read (a sound file, another program's document) is no preset at all.
[[noreturn]] void refuseUnreadable(const juce::String& sourceName, const char* text, size_t length)
{
  // Any text holding "<" followed by the root type's name counts as a damaged preset, wherever
  // that name appears; the search covers the full length given, not only up to a zero byte.
  const auto root = std::string("<") + PresetFile::rootType;
  refuse(sourceName, std::string_view(text, length).find(root) != std::string_view::npos
                         ? "damaged (its XML is cut short or malformed)"
                         : "not a GRAVELHORN preset (not readable XML)");
}

// reader is UserModelFile::fromBytes or ImpulseResponseFile::fromBytes, given the embedded file's
// name and bytes. Whatever it throws becomes one refusal under the preset's source name, reading
// as "<source>: its embedded ...".
template <typename Reader>
auto decodeEmbedded(const juce::String& sourceName, const std::pair<juce::String, juce::MemoryBlock>& file,
                    Reader reader)
{
  try
  {
    return reader(file.first, file.second.getData(), file.second.getSize());
  }
  catch (const std::exception& e)
  {
    refuse(sourceName, "its embedded " + errorText(e));
  }
}
} // namespace

juce::ValueTree PresetFile::toTree(const juce::String& name, const SoundSnapshot& sound)
{
  // Stated parameters come first, in the order sound.parameters iterates; then each pedal's model
  // entry and the cabinet's IR entry are added to the same PARAMS element by their codecs.
  juce::ValueTree parameters(parametersType);
  for (const auto& [id, value] : sound.parameters)
  {
    juce::ValueTree parameter(parameterType);
    parameter.setProperty(idProperty, id, nullptr);
    parameter.setProperty(valueProperty, shortestText(value), nullptr);
    parameters.appendChild(parameter, nullptr);
  }
  // Both pedal slots are passed to the codec, an empty one as null, each with its level-normalise
  // flag.
  for (int pedal = 0; pedal < 2; ++pedal)
    UserModelStateCodec::write(parameters, pedal, sound.models[(size_t)pedal].get(),
                               sound.normaliseLevel[(size_t)pedal]);
  ImpulseResponseStateCodec::write(parameters, sound.cabinetIr.get(), sound.cabinetNormalise);

  juce::ValueTree root(rootType);
  root.setProperty(formatProperty, formatVersion, nullptr);
  root.setProperty(nameProperty, name, nullptr);
  root.appendChild(parameters, nullptr);
  return root;
}

juce::String PresetFile::toText(const juce::String& name, const SoundSnapshot& sound)
{
  const auto xml = toTree(name, sound).createXml();
  // An empty string when the tree could not be turned into XML.
  return xml != nullptr ? xml->toString() : juce::String();
}

PresetFile::Preset PresetFile::fromText(const juce::String& sourceName, const char* text, size_t length,
                                        const juce::AudioProcessor& processor, const juce::String& fallbackName)
{
  // Checked first: besides refusing huge input, it keeps length within int for the (int) casts
  // below, as the limit is far under INT_MAX.
  if (length > (size_t)maxFileBytes)
    refuse(sourceName, "too large to be a preset");
  if (length == 0)
    refuse(sourceName, "empty");
  // The checker reads up to a zero byte or the end of the first element; the parser wants a string.
  if (!StateTextCheck::isSafeToParse(text, (int)length))
    refuseUnreadable(sourceName, text, length);
  // fromUTF8 is given the explicit length, so text need not end in a zero byte.
  const auto xml = juce::XmlDocument::parse(juce::String::fromUTF8(text, (int)length));
  if (xml == nullptr)
    refuseUnreadable(sourceName, text, length);
  return fromTree(sourceName, juce::ValueTree::fromXml(*xml), processor, fallbackName);
}

PresetFile::Preset PresetFile::fromTree(const juce::String& sourceName, const juce::ValueTree& tree,
                                        const juce::AudioProcessor& processor, const juce::String& fallbackName)
{
  if (!tree.hasType(rootType))
    refuse(sourceName, "not a GRAVELHORN preset");
  const auto formatText = tree[formatProperty].toString().trim();
  // Digits only and at most nine of them, so getIntValue cannot overflow an int, and signs or
  // inner spaces are refused. "1" reads, "2" is newer than formatVersion, "0" is damaged, and
  // "1.0" has no format number.
  if (formatText.isEmpty() || !formatText.containsOnly("0123456789") || formatText.length() > 9)
    refuse(sourceName, "damaged (no format number)");
  const int format = formatText.getIntValue();
  if (format > formatVersion)
    refuse(sourceName, "made by a newer version of GRAVELHORN (preset format " + juce::String(format) +
                           "; this version reads format " + juce::String(formatVersion) + " and older)");
  if (format < 1)
    refuse(sourceName, "damaged (format " + formatText + ")");

  // A deep copy, so the caller's tree is left as it was whatever the codecs do to it.
  auto parameters = tree.getChildWithName(parametersType).createCopy();
  if (!parameters.isValid())
    refuse(sourceName, "damaged (it holds no parameters)");

  Preset preset;
  preset.name = tree[nameProperty].toString().trim();
  // An empty or all-space name falls back; read from disk, that is the file name without its
  // extension.
  if (preset.name.isEmpty())
    preset.name = fallbackName;
  // Starting from defaults means every parameter the preset does not state keeps its default.
  preset.sound = SoundSnapshot::defaults(processor);

  // The codecs read their entries before readParameters walks the PARAM children. Embedded files
  // are decoded only after every parameter has passed, so a wrong value refuses the preset before
  // any embedded file is decoded.
  const auto pedals = UserModelStateCodec::take(parameters);
  const auto cabinet = ImpulseResponseStateCodec::take(parameters);
  readParameters(sourceName, parameters, processor, preset.sound);

  for (size_t pedal = 0; pedal < 2; ++pedal)
  {
    const auto& saved = pedals[pedal];
    // A slot its codec could not read refuses the whole preset, even when the other slot is fine.
    if (saved.error.isNotEmpty())
      refuse(sourceName, "its embedded " + saved.error);
    preset.sound.normaliseLevel[pedal] = saved.normaliseLevel;
    // Without an embedded model the slot keeps what the defaults set.
    if (saved.model)
      preset.sound.models[pedal] = decodeEmbedded(sourceName, *saved.model, UserModelFile::fromBytes);
  }
  if (cabinet.error.isNotEmpty())
    refuse(sourceName, "its embedded " + cabinet.error);
  preset.sound.cabinetNormalise = cabinet.normalise;
  if (cabinet.impulse)
    preset.sound.cabinetIr = decodeEmbedded(sourceName, *cabinet.impulse, ImpulseResponseFile::fromBytes);
  return preset;
}

PresetFile::Preset PresetFile::read(const juce::File& file, const juce::AudioProcessor& processor)
{
  // Read whole, under the same size cap that fromText enforces.
  const auto bytes = PlayerFile::read<Error>(file, maxFileBytes);
  // The name with its extension heads every error; the name without it names a preset that states
  // no name.
  return fromText(file.getFileName(), static_cast<const char*>(bytes.getData()), bytes.getSize(), processor,
                  file.getFileNameWithoutExtension());
}

void PresetFile::write(const juce::File& file, const juce::String& name, const SoundSnapshot& sound)
{
  const auto text = toText(name, sound);
  // createDirectory also succeeds when the folder exists already, so this refuses only a folder
  // that cannot be made.
  if (!file.getParentDirectory().createDirectory())
    refuse(file.getFileName(), "cannot create the folder " + file.getParentDirectory().getFullPathName());
  juce::TemporaryFile temporary(file);
  // The text is written to the temporary file as UTF-8, with no byte-order mark and \n line ends,
  // and is then moved over the target.
  if (!temporary.getFile().replaceWithText(text, false, false, "\n") || !temporary.overwriteTargetFileWithTemporary())
    refuse(file.getFileName(), "cannot be written in " + file.getParentDirectory().getFullPathName());
}
