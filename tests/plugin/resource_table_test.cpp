/*
 * Checks the embedded resource table against the files in the source tree's resources directory:
 * how many entries there are, their order, their original file names, the resource names derived
 * from them, and the bytes of each entry. resourceNameFor applies the naming rule, so each table
 * name can be compared with the name expected from its file. readFile loads the copy on disk for a
 * byte-for-byte comparison. The second test checks that lookups accept only exact resource names.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
// Entry i is compared with table index i, so this list must follow the table's order.
const char* const expectedFiles[] = {
    "about.png",          "background.png",    "background_new.png", "info.png",
    "info_clicked.png",   "lefty.png",         "lefty_clicked.png",  "lefty_hover.png",
    "light.png",          "orangeknob101.png", "pedal_toggle.png",   "righty.png",
    "righty_clicked.png", "righty_hover.png",  "Roboto-Regular.ttf", "Michroma-Regular.ttf",
    "TG-BloodHound.ttf",  "Microgramma.ttf",   "AXLE.nam",           "BRISK.nam",
    "BURR.nam",           "DRUB.nam",          "DUNE.nam",           "ELK.nam",
    "FLUX.nam",           "GRUB.nam",          "HOWL.nam",           "HUSK.nam",
    "KNAR.nam",           "MOSS.nam",          "QUAD.nam",           "RUNE.nam",
    "SNAG.nam",           "VOLT.nam",          "WOMP.nam",           "WREN.nam",
    "YAWP.nam",           "ZING.nam"};

// The documented naming rule: "." becomes "_", anything but letters, digits and "_" is dropped.
std::string resourceNameFor(const std::string& file)
{
  std::string name;
  for (char c : file)
  {
    // Example: "Roboto-Regular.ttf" gives "RobotoRegular_ttf", because the hyphen is dropped and
    // the dot becomes an underscore.
    if (c == '.')
      name += '_';
    else if (std::isalnum((unsigned char)c) || c == '_')
      name += c;
  }
  return name;
}

std::vector<char> readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ResourceTable, HoldsTheThirtyEightResourcesInOrder)
{
  ASSERT_EQ(BinaryData::namedResourceListSize, 38);
  std::set<std::uint32_t> hashes;
  for (int i = 0; i < 38; ++i)
  {
    SCOPED_TRACE(expectedFiles[i]);
    EXPECT_STREQ(BinaryData::originalFilenames[i], expectedFiles[i]);
    EXPECT_EQ(BinaryData::namedResourceList[i], resourceNameFor(expectedFiles[i]));

    // Starting at -1 means a lookup that never writes the size fails the size comparison below.
    int size = -1;
    const char* data = BinaryData::getNamedResource(BinaryData::namedResourceList[i], size);
    ASSERT_NE(data, nullptr);
    const auto onDisk = readFile(std::string(GRAVELHORN_SOURCE_DIR) + "/resources/" + expectedFiles[i]);
    ASSERT_EQ((size_t)size, onDisk.size());
    EXPECT_EQ(std::memcmp(data, onDisk.data(), onDisk.size()), 0);

    // Folds each name into a multiply-by-31 hash; 38 distinct values show that no two names
    // collide under it.
    std::uint32_t hash = 0;
    for (const char* p = BinaryData::namedResourceList[i]; *p != 0; ++p)
      hash = hash * 31u + (std::uint32_t)(unsigned char)*p;
    hashes.insert(hash);
  }
  EXPECT_EQ(hashes.size(), 38u);
}

TEST(ResourceTable, LooksUpByResourceNameOnly)
{
  int size = -1;
  EXPECT_NE(BinaryData::getNamedResource("about_png", size), nullptr);
  EXPECT_GT(size, 0);
  // Each miss is near a real name: the file name, the wrong case, the empty name, and a name
  // without its suffix.
  for (const char* missing : {"about.png", "About_png", "", "AXLE"})
  {
    // Reset to -1 each time, so the check below proves a miss writes 0.
    size = -1;
    EXPECT_EQ(BinaryData::getNamedResource(missing, size), nullptr) << missing;
    EXPECT_EQ(size, 0) << missing;
  }
  EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("RobotoRegular_ttf"), "Roboto-Regular.ttf");
  EXPECT_STREQ(BinaryData::getNamedResourceOriginalFilename("ZING_nam"), "ZING.nam");
  EXPECT_EQ(BinaryData::getNamedResourceOriginalFilename("Roboto-Regular.ttf"), nullptr);
}
} // namespace
