// The resource block of QUOX.EXE, the driver items, the packer, and how the
// loaders treat damaged and truncated files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/little_endian.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "sound/driver_layout.h"
#include "sound/engine.h"
#include "sound/resource_cell.h"
#include "sound/resources.h"
#include "tests/sound/sound_files.h"
#include "tests/support/files.h"

using namespace soundtest;

namespace {

// Checks the block of two music modules and five sound drivers that sits behind the program image
// in QUOX.EXE. The block's start is the image size, which the packer writes into a marked cell
// inside the image; readers find the cell, take the base from it and add an item's fixed offset.
// The tests compare a built file with its parts, then build small show files in a scratch folder,
// damage copies of them, and expect a status or a fault text from the loaders and the block check.
// CheckResourceBlock is given only a handle and takes the base from the global ResourceBase, so
// tests that call it set that variable first and put the old value back. The loaded driver is
// shared engine state too, released with FreeDriver or cleared by the fixture's engine reset.
struct ItemCase {
  const char* file;
  uint32_t offset, size;
};

// Listed in file order. The layout test adds the sizes up as it goes, so moving a row makes it
// fail even when the offsets themselves are right.
const ItemCase Items[] = {
    {"module1.gdm", Module1Offset, Module1Size}, {"module2.gdm", Module2Offset, Module2Size},
    {"gus.drv", GusDriverOffset, GusDriverSize}, {"sb1x.drv", Sb1xDriverOffset, Sb1xDriverSize},
    {"sb2x.drv", Sb2xDriverOffset, Sb2xDriverSize}, {"sbpro.drv", SbProDriverOffset, SbProDriverSize},
    {"sb16.drv", Sb16DriverOffset, Sb16DriverSize},
};

TEST(ResourceBlock, ItemsLieBackToBackAtTheirOffsets) {
  uint32_t end = 0;
  for (const ItemCase& item : Items) {
    // An item must start exactly where the one before ended, so gaps and overlaps both fail.
    // Module 1 starts at 0 and is 85169 bytes long, so module 2 must start at 85169; with its
    // 31960 bytes the Ultrasound driver starts at 117129.
    EXPECT_EQ(item.offset, end) << item.file;
    end = item.offset + item.size;
  }
  EXPECT_EQ(end, ResourceBlockSize);
  EXPECT_EQ(ResourceBlockSize, 173267u);
}

TEST(ResourceBlock, ExecutableCarriesTheItemsAfterItsImage) {
  const Bytes exe = ReadBytes(ShowExecutable());
  ASSERT_FALSE(exe.empty()) << ShowExecutable() << " is missing: build the quox_exe target";
  const uint32_t base = ReadResourceBaseOf(ShowExecutable().c_str());
  ASSERT_GT(base, 0u);
  // Stops the test on a wrong length, because the comparisons below step through exe by base and
  // offset and would run past its end in a shorter file.
  ASSERT_EQ(exe.size(), size_t(base) + ResourceBlockSize);
  for (const ItemCase& item : Items) {
    const Bytes expected = ReadBytes(GeneratedFile(item.file));
    // The generated file must have the table's size before it is compared, since std::equal takes
    // its length from expected alone.
    ASSERT_EQ(expected.size(), item.size) << item.file;
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), exe.begin() + base + item.offset)) << item.file;
  }
  // The image up to the cell is the program as linked.
  struct stat info;
  ASSERT_EQ(stat((BinaryDir() + "/quox").c_str(), &info), 0);
  // The base is the linked program's own length: the packer changes the cell's value inside the
  // image but adds nothing before the block.
  EXPECT_EQ(uint32_t(info.st_size), base);

  int handle = OpenForReading(ShowExecutable());
  // The check reads the global base, so it is set to this file's base for the call and put back
  // afterwards for the tests that follow.
  const uint32_t saved = ResourceBase;
  ResourceBase = base;
  EXPECT_EQ(CheckResourceBlock(handle), "");
  ResourceBase = saved;
  close(handle);
  struct stat link;
  // lstat describes the link itself. stat would follow it and describe the target, and S_ISLNK
  // could then never be true.
  ASSERT_EQ(lstat((BinaryDir() + "/quox-capture").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
}

struct DriverCase {
  const char* file;
  const char* name;
  uint32_t size;
};

TEST(ResourceBlock, DriverItemsCarryTheirFields) {
  const DriverCase drivers[] = {
      {"gus.drv", "Gravis Ultrasound", GusDriverSize},   {"sb1x.drv", "Sound Blaster 1.xx", Sb1xDriverSize},
      {"sb2x.drv", "Sound Blaster 2.xx", Sb2xDriverSize}, {"sbpro.drv", "Sound Blaster Pro", SbProDriverSize},
      {"sb16.drv", "Sound Blaster 16", Sb16DriverSize},
  };
  for (const DriverCase& d : drivers) {
    const Bytes item = ReadBytes(GeneratedFile(d.file));
    ASSERT_EQ(item.size(), d.size) << d.file;
    // The two identity texts take bytes 44 to 57 and 65 to 85, 14 and 21 characters. The bytes
    // between them are not compared here.
    EXPECT_EQ(std::string(item.begin() + 44, item.begin() + 58), DriverIdentity1) << d.file;
    EXPECT_EQ(std::string(item.begin() + 65, item.begin() + 86), DriverIdentity2) << d.file;
    // The item states its own length as a little-endian 16-bit number at 131, which must agree
    // with the size the block layout gives it.
    EXPECT_EQ(ReadLe16(item, 131), d.size) << d.file;
    EXPECT_EQ(item[147], 68) << d.file;
    std::string name(d.name);
    // Pads with zero bytes to the 20 bytes of the name field, so the rest of the field is checked
    // as well: "Gravis Ultrasound" has 17 characters and must be followed by 3 zeros.
    name.resize(20, '\0');
    EXPECT_EQ(std::string(item.begin() + 148, item.begin() + 168), name) << d.file;
    // Entries of 4 bytes start at 168, directly after the name field. Entry n must hold n, put
    // together from a low and a high 16-bit half; the last one, 68, lies at 168 + 4 * 68 = 440.
    for (uint32_t entry = 0; entry < 69; ++entry)
      EXPECT_EQ(ReadLe16(item, 168 + 4 * entry) | ReadLe16(item, 170 + 4 * entry) << 16, entry) << d.file;
  }
}

TEST(ResourceBlock, PositionsMoveWithTheImageSize) {
  // Image of 49,721 bytes: the positions the show would hold.
  const uint32_t base = 49721;
  // Module 1 lies at offset 0, so it starts at the image size itself. Module 2 follows at 49721 +
  // 85169 = 134890.
  EXPECT_EQ(base + Module1Offset, 49721u);
  EXPECT_EQ(base + Module2Offset, 134890u);
  EXPECT_EQ(base + GusDriverOffset, 166850u);
  EXPECT_EQ(base + Sb1xDriverOffset, 179128u);
  EXPECT_EQ(base + Sb2xDriverOffset, 189558u);
  EXPECT_EQ(base + SbProDriverOffset, 200005u);
  EXPECT_EQ(base + Sb16DriverOffset, 211572u);
  // A file with another image size reads the same items at the moved positions.
  ScratchFolder dir;
  const Bytes module1 = ReadBytes(GeneratedFile("module1.gdm"));
  const Bytes module2 = ReadBytes(GeneratedFile("module2.gdm"));
  for (uint32_t image : {49721u, 777u}) {
    std::string path = dir.File("QUOX.EXE");
    WriteBytes(path, BuildShowFile(image, module1, module2));
    int handle = OpenForReading(path);
    const uint32_t saved = ResourceBase;
    // Only the base differs between the two rounds. With 777, module 2 is read at 777 + 85169 =
    // 85946 by the same code and the same offsets.
    ResourceBase = image;
    EXPECT_EQ(CheckResourceBlock(handle), "") << image;
    uint8_t header[157];
    int16_t flag = 0;
    LoadSong(handle, ResourceBase + Module2Offset, flag, header);
    EXPECT_EQ(flag, SongLoaded) << image;
    // LoadSong hands back the module's first 157 bytes, so a match with module2 shows that it read
    // from module 2's position and not from another item.
    EXPECT_TRUE(std::equal(header, header + 157, module2.begin())) << image;
    int16_t port = -1, irq = 255, dma = 255;
    EXPECT_EQ(LoadDriver(path.c_str(), ResourceBase + SbProDriverOffset, 45, 4096, port, irq, dma), DriverReady);
    // Two channels distinguish the Sound Blaster Pro driver from the mono 1.x and 2.x drivers
    // stored just before it.
    EXPECT_EQ(LoadedOutputForm().channels, 2);
    FreeDriver();
    ResourceBase = saved;
    close(handle);
  }
}

class DamagedFile : public ::testing::Test {
 protected:
  // Both modules are tiny ones brought to the exact sizes of the real items, so the fixed offsets
  // hold behind this 1000-byte image. Tests damage copies and leave file_ whole.
  void SetUp() override {
    ResetEngineForTesting();
    StartHeadlessPlatform(HeadlessOptions{});
    file_ = BuildShowFile(Image, TinyGdm(1, Module1Size), TinyGdm(1, Module2Size));
    path_ = dir_.File("QUOX.EXE");
  }
  void TearDown() override { ResetEngineForTesting(); }

  // The offset counts from the start of the block and Image is added here. The driver is opened by
  // path, so ResourceBase plays no part. When the result is DriverReady, the caller has to free
  // the driver.
  int16_t LoadDriverFrom(const Bytes& file, uint32_t offset) {
    WriteBytes(path_, file);
    int16_t port = -1, irq = 255, dma = 255;
    return LoadDriver(path_.c_str(), Image + offset, 45, 4096, port, irq, dma);
  }

  // Unlike LoadDriverFrom, this takes a position in the whole file, so callers add Image
  // themselves. That lets a test put a module directly behind the image without a full block.
  int16_t LoadSongFrom(const Bytes& file, uint32_t position, uint8_t* header) {
    WriteBytes(path_, file);
    int handle = OpenForReading(path_);
    int16_t flag = 1;
    LoadSong(handle, position, flag, header);
    close(handle);
    return flag;
  }

  static constexpr uint32_t Image = 1000;
  ScratchFolder dir_;
  Bytes file_;
  std::string path_;
};

TEST_F(DamagedFile, IdentityTextsAreCompared) {
  struct Case {
    uint32_t byte;
    int16_t status;
  };
  // The cases sit on the edges of the two texts: 44 and 57 are the first and last byte of one, 65
  // and 85 of the other. Bytes 58, 64 and 86 lie just outside, and changing them must not matter.
  for (const Case c : {Case{44, DriverNotIdentified}, Case{57, DriverNotIdentified}, Case{58, DriverReady},
                       Case{64, DriverReady}, Case{65, DriverNotIdentified}, Case{85, DriverNotIdentified},
                       Case{86, DriverReady}}) {
    Bytes file = file_;
    // Flipping one bit makes the byte differ whatever it held, so the case does not depend on the
    // text.
    file[Image + Sb2xDriverOffset + c.byte] ^= 0x20;
    EXPECT_EQ(LoadDriverFrom(file, Sb2xDriverOffset), c.status) << "byte " << c.byte;
    FreeDriver();
  }
  // A position that is no driver at all.
  EXPECT_EQ(LoadDriverFrom(file_, Module1Offset), DriverNotIdentified);
}

TEST_F(DamagedFile, DriverFieldsOutOfRange) {
  struct Case {
    const char* what;
    std::function<void(uint8_t*)> damage;
  };
  // Multi-byte fields are little-endian. A size of 167 is one byte less than the 168 that the
  // fields take. The rate starts at byte 94: clearing byte 95 leaves only the low byte, 68, while
  // a 1 in byte 97 adds 16777216.
  const Case cases[] = {
      {"memory below the fields", [](uint8_t* d) { d[131] = 167, d[132] = 0; }},
      {"no memory", [](uint8_t* d) { d[131] = 0, d[132] = 0; }},
      {"form mark", [](uint8_t* d) { d[88] = 'X'; }},
      {"12-bit samples", [](uint8_t* d) { d[92] = 12; }},
      {"3 channels", [](uint8_t* d) { d[93] = 3; }},
      {"rate 68 Hz", [](uint8_t* d) { d[95] = 0; }},
      {"rate beyond 48 kHz", [](uint8_t* d) { d[97] = 1; }},
      {"interpolation 3 taps", [](uint8_t* d) { d[98] = 3; }},
  };
  for (const Case& c : cases) {
    Bytes file = file_;
    // The damage gets a pointer to the driver's first byte, so the indexes in the table count from
    // the start of the item and not of the file.
    c.damage(&file[Image + GusDriverOffset]);
    EXPECT_EQ(LoadDriverFrom(file, GusDriverOffset), DriverDamaged) << c.what;
  }
}

TEST_F(DamagedFile, TruncatedDriverGivesAStatus) {
  // The last item: the file ends inside it.
  for (uint32_t kept : {0u, 100u, 133u, 167u}) {
    // The cuts fall within the first 168 bytes: nothing left, part of the identity texts, just
    // after the size field at 131 and 132, and one byte short of the whole.
    Bytes file(file_.begin(), file_.begin() + Image + Sb16DriverOffset + kept);
    EXPECT_EQ(LoadDriverFrom(file, Sb16DriverOffset), DriverTruncated) << kept;
  }
  // Past the fields the memory read stops at the end of the file.
  Bytes file(file_.begin(), file_.begin() + Image + Sb16DriverOffset + 400);
  // The item states 11416 bytes but only 400 are there. That is enough for the fields and the
  // entry table, and the load still counts as ready.
  EXPECT_EQ(LoadDriverFrom(file, Sb16DriverOffset), DriverReady);
  FreeDriver();
  // This lies beyond the block: 161851 + 100000 = 261851, while the block has 173267 bytes. No
  // byte can be read there, which gives the same status as a cut item.
  EXPECT_EQ(LoadDriverFrom(file_, Sb16DriverOffset + 100000), DriverTruncated);
  // A name that is there but no file.
  int16_t port = -1, irq = 255, dma = 255;
  EXPECT_EQ(LoadDriver(dir_.path().c_str(), 0, 45, 4096, port, irq, dma), DriverFileNotOpened);
}

TEST_F(DamagedFile, SignatureAndFormIdentifierAreChecked) {
  // Bytes 0 and 3 are the ends of the 4-byte signature, 71 and 74 the ends of the 4-byte form
  // identifier.
  for (uint32_t byte : {0u, 3u, 71u, 74u}) {
    Bytes file = file_;
    file[Image + Module1Offset + byte] ^= 0x01;
    // Starts as zeros so that a copied header would show: its first byte would be 'G', or 'F' when
    // byte 0 is the damaged one.
    uint8_t header[157] = {};
    EXPECT_EQ(LoadSongFrom(file, Image + Module1Offset, header), SongNotGdm) << "byte " << byte;
    EXPECT_EQ(header[0], 0) << "header copied for a module that is none";
  }
  uint8_t header[157];
  EXPECT_EQ(LoadSongFrom(file_, Image + Module1Offset, header), SongLoaded);
  // One byte further on, the signature no longer lines up, so a position that is slightly off is
  // refused as no module.
  EXPECT_EQ(LoadSongFrom(file_, Image + 1, header), SongNotGdm);
}

TEST_F(DamagedFile, TruncatedModuleGivesAStatus) {
  // Module 2 moved to the end of the file, then cut.
  const Bytes module = TinyGdm(3);
  // Cuts leave nothing, the signature alone, part of the header, the 157-byte header alone, some
  // of what follows it, and all but the last byte. The last one shows that even a single missing
  // byte is noticed.
  for (size_t kept : {size_t(0), size_t(4), size_t(100), size_t(157), size_t(300), module.size() - 1}) {
    Bytes file(Image, 0);
    file.insert(file.end(), module.begin(), module.begin() + kept);
    uint8_t header[157] = {};
    const int16_t status = LoadSongFrom(file, Image, header);
    EXPECT_NE(status, SongLoaded) << kept;
    // Which status comes depends on where the cut falls; a cut before byte 75, for example, takes
    // away the form identifier. The test accepts either one, but never a loaded song.
    EXPECT_TRUE(status == SongReadFailed || status == SongNotGdm) << kept << ": " << status;
  }
  // The same arrangement with nothing cut must load, so the failures above come from the missing
  // bytes and not from the short file without the other items.
  Bytes file(Image, 0);
  file.insert(file.end(), module.begin(), module.end());
  uint8_t header[157];
  EXPECT_EQ(LoadSongFrom(file, Image, header), SongLoaded);
}

TEST_F(DamagedFile, DamagedModuleGivesAStatus) {
  const Bytes module = TinyGdm(2);
  struct Case {
    size_t byte;
    uint8_t value;
  };
  // A pattern length below 2; format version 2; offsets far beyond the file.
  for (const Case c : {Case{157 + 2, 1}, Case{75, 2}, Case{121, 0x40}, Case{131, 0x10}, Case{135, 0x7F}}) {
    Bytes bytes = module;
    // Two order positions take bytes 157 and 158, so pattern 0 begins at 159 with a 16-bit length.
    // Both its bytes are set, which makes the length exactly 1 whatever the high byte was.
    if (c.byte == 157 + 2) {
      bytes[c.byte] = c.value;  // pattern 0's length
      bytes[c.byte + 1] = 0;
    } else {
      // Bytes 121, 131 and 135 are the top bytes of the 32-bit offsets at 118, 128 and 132. A 0x40
      // in byte 121 moves the order list to 0x40000000 or beyond.
      bytes[c.byte] = c.value;
    }
    Bytes file(Image, 0);
    file.insert(file.end(), bytes.begin(), bytes.end());
    uint8_t header[157];
    const int16_t status = LoadSongFrom(file, Image, header);
    EXPECT_TRUE(status == SongDamaged || status == SongReadFailed) << "byte " << c.byte << ": " << status;
  }
}

// A block of two tiny modules after an image of 500 bytes, damaged in one
// place: the check says which module is wrong and what is wrong with it.
TEST(ResourceBlock, CheckNamesTheModuleAndItsFault) {
  ScratchFolder dir;
  constexpr uint32_t Base = 500;
  // Positions in the file, not in the block: module 1 starts at 500 and module 2 at 500 + 85169 =
  // 85669. The damage functions add offsets inside a module to these.
  constexpr uint32_t M1 = Base + Module1Offset, M2 = Base + Module2Offset;
  // Module 1: order list at 157, one 69-byte pattern at 158, sample headers at
  // 227. Module 2: 21 order positions, patterns from 178.
  const Bytes good = BuildShowFile(Base, TinyGdm(1, Module1Size), TinyGdm(21, Module2Size));
  // Another build's file: its image 100 bytes longer, its cell saying so.
  auto otherBuild = [](Bytes& b) {
    // Builds a 600-byte image whose cell at 40 holds 600, then swaps it for the 500 bytes in
    // front. The block moves back by 100 bytes but keeps its contents, so only the image and its
    // cell tell the builds apart.
    Bytes image(Base + 100, 0x90);
    std::copy_n(ResourceCellMark, ResourceCellMarkSize, &image[40]);
    WriteLe32(image, 40 + ResourceCellMarkSize, Base + 100);
    b.erase(b.begin(), b.begin() + Base);
    b.insert(b.begin(), image.begin(), image.end());
  };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* fault;
  };
  // The whole file has 500 + 173267 = 173767 bytes. Range cases miss by one byte: 62 bytes of
  // sample headers at 85108 would end at 85170, while module 1 ends at 85169, and so would 11
  // message bytes at 85159. Byte 122 holds the number of order positions less one, so 4 there
  // means 5. Pattern 3 of module 2 starts at 178 + 69 * 3 = 385.
  const Case cases[] = {
      {"whole", [](Bytes&) {}, ""},
      {"one byte more", [](Bytes& b) { b.push_back(0); }, "QUOX.EXE is 173768 bytes, expected 173767"},
      {"cut", [](Bytes& b) { b.resize(b.size() - 10); }, "QUOX.EXE is 173757 bytes, expected 173767"},
      {"empty", [](Bytes& b) { b.clear(); }, "QUOX.EXE is empty, expected 173767 bytes"},
      {"another build", otherBuild, "another build of the show (its image is 600 bytes, this program's 500)"},
      {"module 2 signature", [](Bytes& b) { b[M2] = 'X'; }, "music module 2 has no GDM signature"},
      {"module 1 form", [](Bytes& b) { b[M1 + 71] = 'X'; }, "music module 1 has no GMFS form identifier"},
      {"module 2 end-of-text marks", [](Bytes& b) { b[M2 + 69] = 0; },
       "music module 2 is damaged: its end-of-text marks"},
      {"module 2 format version", [](Bytes& b) { b[M2 + 75] = 2; },
       "music module 2 is damaged: its format version is 2.0, not 1.0"},
      {"module 1 original format", [](Bytes& b) { WriteLe16(b, M1 + 116, 0); },
       "music module 1 is damaged: its original format is 0"},
      {"module 1 no channel", [](Bytes& b) { b[M1 + 81] = 255; }, "music module 1 is damaged: its pan map"},
      {"module 1 order names a missing pattern", [](Bytes& b) { b[M1 + 157] = 3; },
       "music module 1 is damaged: order position 0 names pattern 3, which it lacks (its patterns are 0 to 0)"},
      {"module 2 order names a missing pattern", [](Bytes& b) { b[M2 + 157 + 20] = 200; },
       "music module 2 is damaged: order position 20 names pattern 200"},
      {"module 1 order list past the end", [](Bytes& b) { WriteLe32(b, M1 + 118, Module1Size); },
       "music module 1 is damaged: its order list (offset 85169, 1 bytes) runs past the module's end (85169"},
      {"module 1 sample headers past the end", [](Bytes& b) { WriteLe32(b, M1 + 128, Module1Size - 61); },
       "music module 1 is damaged: its sample headers (offset 85108, 62 bytes) run past"},
      {"module 1 patterns past the end", [](Bytes& b) { WriteLe32(b, M1 + 123, 0x7FFFFFF0); },
       "music module 1 is damaged: pattern 0's length (offset 2147483632, 2 bytes) runs past"},
      {"module 2 pattern longer than the module", [](Bytes& b) { WriteLe16(b, M2 + 178, 0xFFFF); },
       "music module 2 is damaged: pattern 0 (offset 178, 65535 bytes) runs past the module's end (31960"},
      {"module 2 pattern length below 2", [](Bytes& b) { WriteLe16(b, M2 + 178 + 69 * 3, 1); },
       "music module 2 is damaged: pattern 3 has the length 1"},
      {"module 2 sample data past the end", [](Bytes& b) { WriteLe32(b, M2 + 132, 0x00FFFFFF); },
       "music module 2 is damaged: the data of sample 1 (offset 16777215, 32 bytes) runs past"},
      {"module 1 song message past the end",
       [](Bytes& b) { WriteLe32(b, M1 + 137, Module1Size - 10), WriteLe32(b, M1 + 141, 11); },
       "music module 1 is damaged: its song message (offset 85159, 11 bytes) runs past"},
      {"module 2 short of order positions",
       [](Bytes& b) { b[M2 + 122] = 4; },
       "music module 2 has 5 order positions; the show plays 21"},
  };
  const uint32_t saved = ResourceBase;
  ResourceBase = Base;
  for (const Case& c : cases) {
    Bytes file = good;
    c.damage(file);
    WriteBytes(dir.File("f"), file);
    int handle = OpenForReading(dir.File("f"));
    std::string fault = CheckResourceBlock(handle);
    close(handle);
    // The whole file needs an exact comparison, because searching for an empty text succeeds in
    // any message and would let a false fault pass.
    if (*c.fault == 0) {
      EXPECT_EQ(fault, "") << c.what;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.what << ": " << fault;
      // Start-up reports a fault as a single line on stderr, so the text must not bring a line
      // break of its own.
      EXPECT_EQ(fault.find('\n'), std::string::npos) << c.what;
    }
  }
  // A base of 0 is what the cell of an unpacked program holds. The check must answer with a fault
  // then, not with an empty text.
  ResourceBase = 0;
  int handle = OpenForReading(dir.File("f"));
  EXPECT_NE(CheckResourceBlock(handle), "");
  close(handle);
  ResourceBase = saved;
}

// The search that the packer and the program share, on 64 bytes: a cell counts
// only whole, with the 4 bytes of its value inside the buffer, and the value
// found is the last cell's.
TEST(ResourceCell, SearchCountsWholeCellsAndPlacesTheLastValue) {
  constexpr size_t Size = 64;
  struct Case {
    const char* what;
    std::vector<size_t> marks;
    std::vector<size_t> nearMisses;  // the mark with its last byte changed
    size_t count, value;
  };
  // A cell is a 12-byte mark and a 4-byte value, so a mark at 20 puts the value at 32. At 64 - 16
  // = 48 the value takes bytes 60 to 63 and just fits; at 49 its last byte would fall outside and
  // the cell does not count. With marks at 5 and 30, the value of the second, 42, is reported.
  const Case cases[] = {
      {"absent", {}, {}, 0, 0},
      {"once", {20}, {}, 1, 32},
      {"at the start", {0}, {}, 1, 12},
      {"twice", {5, 30}, {}, 2, 42},
      {"its value the last 4 bytes", {Size - 16}, {}, 1, Size - 4},
      {"its value cut short", {Size - 15}, {}, 0, 0},
      {"its mark cut short", {Size - 6}, {}, 0, 0},
      {"a near miss", {}, {10}, 0, 0},
      {"once, beside a near miss", {30}, {10}, 1, 42},
  };
  for (const Case& c : cases) {
    // Made 16 bytes longer than the searched size so that marks near the end can be written in
    // full: the one at 58 ends at 70. The resize below then cuts them off at 64.
    Bytes bytes(Size + ResourceCellSize, 0x55);
    for (size_t at : c.marks) std::copy_n(ResourceCellMark, ResourceCellMarkSize, &bytes[at]);
    for (size_t at : c.nearMisses) {
      std::copy_n(ResourceCellMark, ResourceCellMarkSize, &bytes[at]);
      // Eleven of the twelve bytes still match, so a search that stops comparing early would count
      // this one.
      bytes[at + ResourceCellMarkSize - 1] ^= 1;
    }
    bytes.resize(Size);
    const ResourceCellSearch found = FindResourceCells(bytes.data(), bytes.size(), ResourceCellMark);
    EXPECT_EQ(found.count, c.count) << c.what;
    // Without a cell there is no position to report, so the 0 in the table is not compared.
    if (c.count > 0) {
      EXPECT_EQ(found.value, c.value) << c.what;
    }
  }
}

// The packer, run on a small image of its own.
class Packer : public ::testing::Test {
 protected:
  // Runs the built packer through the shell and returns the status of std::system, which is 0 only
  // when the packer ends with success. The arguments are the image, the output, the two modules
  // and then the drivers in block order. The quotes keep a path with spaces in one piece.
  int Pack(const Bytes& image, const std::string& module1 = GeneratedFile("module1.gdm")) {
    WriteBytes(dir_.File("image"), image);
    std::string command = "'" + BinaryDir() + "/pack_exe' '" + dir_.File("image") + "' '" + dir_.File("OUT.EXE") +
                          "' '" + module1 + "' '" + GeneratedFile("module2.gdm") + "'";
    for (const char* name : {"gus.drv", "sb1x.drv", "sb2x.drv", "sbpro.drv", "sb16.drv"})
      command += " '" + GeneratedFile(name) + "'";
    command += " 2>/dev/null";
    return std::system(command.c_str());
  }
  // The value behind a mark starts as 0, as in an unpacked program. A position must leave 16 bytes
  // before the end of the image, or the writes run past the buffer.
  static Bytes ImageWithMarks(size_t size, std::initializer_list<size_t> at) {
    Bytes image(size, 0x55);
    for (size_t where : at) {
      std::copy_n(ResourceCellMark, ResourceCellMarkSize, &image[where]);
      WriteLe32(image, where + ResourceCellMarkSize, 0);
    }
    return image;
  }
  ScratchFolder dir_;
};

TEST_F(Packer, WritesTheImageSizeIntoTheCellAndAppendsTheBlock) {
  ASSERT_EQ(Pack(ImageWithMarks(3001, {1200})), 0);
  const Bytes out = ReadBytes(dir_.File("OUT.EXE"));
  // The image keeps its length, since the size is written over the cell's 4 bytes at 1212: 3001 +
  // 173267 = 176268 bytes in total.
  ASSERT_EQ(out.size(), 3001u + ResourceBlockSize);
  EXPECT_EQ(ReadResourceBaseOf(dir_.File("OUT.EXE").c_str()), 3001u);
  const Bytes module2 = ReadBytes(GeneratedFile("module2.gdm"));
  EXPECT_TRUE(std::equal(module2.begin(), module2.end(), out.begin() + 3001 + Module2Offset));
  struct stat info;
  ASSERT_EQ(stat(dir_.File("OUT.EXE").c_str(), &info), 0);
  // The output is a program to be run, so the packer has to give its owner the right to execute
  // it.
  EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST_F(Packer, RefusesAnImageWithoutExactlyOneCellOrAnItemOfTheWrongSize) {
  EXPECT_NE(Pack(ImageWithMarks(3000, {})), 0);
  EXPECT_NE(Pack(ImageWithMarks(3000, {100, 2000})), 0);
  // A tiny module without the padding to Module1Size. The image in this call has exactly one cell,
  // so only the item's size can be the reason for refusing.
  WriteBytes(dir_.File("short.gdm"), TinyGdm(1));
  EXPECT_NE(Pack(ImageWithMarks(3000, {100}), dir_.File("short.gdm")), 0);
  // Reads the image that the last call wrote as input. Its single cell is still 0, so the packer
  // did not write into its input.
  EXPECT_EQ(ReadResourceBaseOf(dir_.File("image").c_str()), 0u);  // unpacked: cell 0
}

}  // namespace
