// The file layer on real host files in a fresh temporary directory that is the working
// directory, through a fake machine whose requests can also be made to fail.
#include "files/file_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "failures/run_time_error.h"
#include "fake_machine.h"
#include "files/file_name.h"
#include "temporary_directory.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using testing::FakeMachine;

// No expected failure code in this file is 0, so 0 can stand for "the action returned normally".
constexpr int kNoError = 0;

// The RunTimeError code that `action` raises, or kNoError.
int CodeOf(const std::function<void()>& action) {
  try {
    action();
    return kNoError;
  } catch (const RunTimeError& error) {
    // Only RunTimeError is turned into a number. Any other exception passes through CodeOf and
    // fails the test on its own account, so it can't be mistaken for an expected code.
    return FailureNumber(error.code);
  }
}

// Deterministic file content in which a misplaced block shows. The step of 7 runs through all 256
// values before it repeats, and i / 256 shifts each further block by one: with seed 0, byte 0 is 0
// and byte 256 is 1792 + 1, which is cut to 1. Without that term every block of 256 would be the
// same.
std::vector<std::uint8_t> Pattern(std::size_t count, std::uint8_t seed = 0) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7 + seed + i / 256);
  }
  return bytes;
}

// Builds a picture file: a 7-byte header, then dataBytes bytes of pattern. The length in the
// header and the amount of data are independent, so a caller can make a file that ends early
// (64000 announced, 30000 present) or one with bytes left over (64000 announced, 64100 present).
std::vector<std::uint8_t> Picture(std::uint16_t length, std::size_t dataBytes,
                                  std::uint8_t marker = 0xFD, std::uint16_t segment = 0xA000,
                                  std::uint16_t offset = 0) {
  // The three words are stored low byte first. A length of 64000 is 0xFA00 and becomes the bytes
  // 0x00, 0xFA at positions 5 and 6.
  std::vector<std::uint8_t> file = {marker,
                                    static_cast<std::uint8_t>(segment & 0xFF),
                                    static_cast<std::uint8_t>(segment >> 8),
                                    static_cast<std::uint8_t>(offset & 0xFF),
                                    static_cast<std::uint8_t>(offset >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF),
                                    static_cast<std::uint8_t>(length >> 8)};
  const std::vector<std::uint8_t> data = Pattern(dataBytes, 1);
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

// The layer works on real files through the fake machine, which records the requests and can be
// told to refuse them. Tests therefore check both sides: what is in the directory, and which
// opens, creates, seeks and reads led there.
class FileLayerTest : public TemporaryDirectoryTest {
 protected:
  // Mixed case on purpose: the working directory comes back upper case from the machine and must
  // lead to this directory again.
  FileLayerTest() : TemporaryDirectoryTest("vek-Files") {}

  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    // The working directory belongs to the whole process, so the old one is kept for TearDown.
    // Relative names in the tests, for the layer as well as for direct host calls such as stat and
    // mkfifo, depend on this change.
    previous_ = fs::current_path();
    fs::current_path(directory_);
  }
  void TearDown() override {
    // CloseAll is used because it doesn't raise, even when a test has left closeError set. The
    // process then leaves the test directory before the base class finishes with it.
    layer.CloseAll();
    fs::current_path(previous_);
    TemporaryDirectoryTest::TearDown();
  }

  void WriteHostFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // Opening an ofstream this way empties an existing file and keeps the same file on the host,
    // so a handle the layer already holds sees the new content. EndOfFileFlagFollowsTheLastRead
    // depends on that.
    std::ofstream out(Directory() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::string> HostNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives names in no particular order, and the tests compare whole lists.
    // The order is by byte, so "ÉTÉ.PAL" comes before "été.pal". Subdirectories are listed by name
    // but not entered.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The palette procedure's reads: `count` rounds of one byte, each through FixedBufferText and
  // CharacterCode.
  std::vector<std::uint8_t> ReadRounds(std::int16_t number, int count) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < count; ++i) {
      // The filler 0xEE makes a byte that the layer failed to write visible. Past the end of the
      // file a zero is expected, and a buffer that started as zero would hide the difference.
      std::uint8_t buffer[1] = {0xEE};
      layer.ReadBytes(number, buffer);
      bytes.push_back(static_cast<std::uint8_t>(CharacterCode(FixedBufferText(space, buffer))));
    }
    return bytes;
  }

  // The defaults load to offset 0 of segment 0xA000 with the offset given, so the address in the
  // header plays no part unless a test passes offsetGiven as false.
  void Load(const std::string& name, std::uint16_t offset = 0, bool offsetGiven = true,
            std::uint16_t segment = 0xA000) {
    layer.LoadMemoryImage(Text::Constant(name), offset, offsetGiven, segment);
  }

  fs::path previous_;
  // Must be declared before layer, which is constructed with it: members are built in this order
  // and destroyed in reverse, so the machine outlives the layer.
  FakeMachine machine;
  FileLayer layer{machine};
  StringSpace space{4096};
};

// ---- OpenBinary, ReadBytes, CloseFile ----

TEST_F(FileLayerTest, MissingPaletteFileIsCreatedEmptyUnderTheUpperCaseNameAndStays) {
  layer.OpenBinary(Text::Constant("sunset.pal"), 1);
  EXPECT_EQ(HostNames(), std::vector<std::string>{"SUNSET.PAL"});
  EXPECT_EQ(fs::file_size(Directory() / "SUNSET.PAL"), 0u);
  // Create, close, then open again read-write.
  ASSERT_EQ(machine.creates.size(), 1u);
  // The first open is the one that finds no file; the second follows the create and close, so the
  // entry ends up with a handle from an ordinary read-write open.
  ASSERT_EQ(machine.opens.size(), 2u);
  EXPECT_EQ(machine.opens[1].access, FileAccess::ReadWrite);

  EXPECT_EQ(ReadRounds(1, 768), std::vector<std::uint8_t>(768, 0));
  EXPECT_TRUE(layer.Find(1)->endOfFile);
  // A read that gets nothing moves the position by nothing, so 768 reads of an empty file leave it
  // at 0 while each still yields a zero byte.
  EXPECT_EQ(layer.Find(1)->filePosition, 0u);
  const std::int16_t one = 1;
  // CloseFile takes a list of numbers. The list must hold the one number here, since an empty list
  // would close every open file.
  layer.CloseFile({&one, 1});
  EXPECT_EQ(HostNames(), std::vector<std::string>{"SUNSET.PAL"});
  EXPECT_EQ(fs::file_size(Directory() / "SUNSET.PAL"), 0u);
  EXPECT_TRUE(machine.openHandles.empty());

  // A second run finds the empty file and creates nothing.
  layer.OpenBinary(Text::Constant("SUNSET.PAL"), 1);
  EXPECT_EQ(machine.creates.size(), 1u);
}

TEST_F(FileLayerTest, CreatedFileHasModeReadWriteLessTheUmask) {
  // The umask is process-wide, so it is put back right after the create, before any assertion can
  // leave the test. Mode 0666 less 027 gives the 0640 expected below.
  const mode_t previous = umask(027);
  layer.OpenBinary(Text::Constant("new.pal"), 1);
  umask(previous);
  struct stat info;
  ASSERT_EQ(stat("NEW.PAL", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST_F(FileLayerTest, EntryAfterOpen) {
  WriteHostFile("SUN.PAL", Pattern(10));
  layer.OpenBinary(Text::Constant("sun.pal"), 1);
  const OpenFileEntry* entry = layer.Find(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->number, 1);
  EXPECT_EQ(entry->mode, kFileModeBinary);
  EXPECT_EQ(entry->recordLength, 1);
  EXPECT_EQ(entry->filePosition, 0u);
  EXPECT_FALSE(entry->endOfFile);
  EXPECT_FALSE(entry->deviceFlag);
  // The entry keeps the completed name with drive and directory in upper case, not the text that
  // was passed in.
  EXPECT_EQ(entry->name, FileName("SUN.PAL", machine, FileNameUse::OpenBinary));
  EXPECT_TRUE(machine.creates.empty());
  EXPECT_TRUE(machine.rawHandles.empty());
}

TEST_F(FileLayerTest, PaletteReadsGiveTheFileThenZeros) {
  struct Case {
    std::size_t fileBytes;
  };
  // The sizes cover an exact fit, files that end early, one with bytes left over and an empty one.
  // With 300 bytes, rounds 0 to 299 return the file, and the other 468 return zeros with the
  // position held at 300.
  for (const Case c : {Case{768}, Case{300}, Case{301}, Case{1000}, Case{0}}) {
    SCOPED_TRACE("file of " + std::to_string(c.fileBytes) + " bytes");
    const std::vector<std::uint8_t> bytes = Pattern(c.fileBytes, 3);
    WriteHostFile("PAL.PAL", bytes);
    // The machine gathers seeks across all cases, so the list is emptied for the count of 768
    // below to belong to this case alone.
    machine.seeks.clear();
    layer.OpenBinary(Text::Constant("pal.pal"), 1);
    const std::vector<std::uint8_t> got = ReadRounds(1, 768);

    std::vector<std::uint8_t> expected(768, 0);
    std::copy_n(bytes.begin(), std::min<std::size_t>(768, bytes.size()), expected.begin());
    EXPECT_EQ(got, expected);
    const std::size_t covered = std::min<std::size_t>(768, c.fileBytes);
    EXPECT_EQ(layer.Find(1)->filePosition, covered);
    // The flag is set by a read that comes up short, not by reaching the last byte. With exactly
    // 768 bytes every read is satisfied, so the flag stays false although the position is at the
    // end.
    EXPECT_EQ(layer.Find(1)->endOfFile, c.fileBytes < 768);
    // Every read starts with a move to the entry's position.
    ASSERT_EQ(machine.seeks.size(), 768u);
    for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(machine.seeks[i], std::min(i, covered));
    const std::int16_t one = 1;
    layer.CloseFile({&one, 1});
  }
}

TEST_F(FileLayerTest, TheEntryPositionCountsNotTheHostPosition) {
  WriteHostFile("SUN.PAL", Pattern(20));
  layer.OpenBinary(Text::Constant("sun.pal"), 1);
  ReadRounds(1, 5);
  // Something else moves the host position; the next read still starts at byte 5.
  ASSERT_EQ(lseek(layer.Find(1)->handle, 15, SEEK_SET), 15);
  EXPECT_EQ(ReadRounds(1, 1), std::vector<std::uint8_t>{Pattern(20)[5]});
}

TEST_F(FileLayerTest, ReadOfSeveralBytesFillsTheShortPartWithZeros) {
  WriteHostFile("SUN.PAL", {1, 2, 3});
  layer.OpenBinary(Text::Constant("sun.pal"), 1);
  std::vector<std::uint8_t> buffer(5, 0xEE);
  layer.ReadBytes(1, buffer);
  EXPECT_EQ(buffer, (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
  EXPECT_EQ(layer.Find(1)->filePosition, 3u);
  EXPECT_TRUE(layer.Find(1)->endOfFile);
  // The layer asks once for all 5 bytes and fills in the missing two itself; it doesn't ask again
  // for the remainder.
  EXPECT_EQ(machine.readSizes, std::vector<std::size_t>{5});  // one request
}

TEST_F(FileLayerTest, ExistingFileIsFoundWhateverItsCase) {
  fs::create_directory(Directory() / "Pics");
  // Neither the directory nor the file has the spelling that is asked for, so the lookup has to
  // ignore case in each part of the path. If it failed, the open would end in an error or create a
  // second file.
  WriteHostFile("Pics/sunset.pal", {9, 8, 7});
  layer.OpenBinary(Text::Constant(R"(PICS\SUNSET.PAL)"), 1);
  EXPECT_EQ(ReadRounds(1, 3), (std::vector<std::uint8_t>{9, 8, 7}));
  EXPECT_TRUE(machine.creates.empty());
  EXPECT_EQ(HostNames(), std::vector<std::string>{"Pics"});
}

TEST_F(FileLayerTest, ExactSpellingWinsOverOtherCases) {
  WriteHostFile("sun.pal", {1});
  WriteHostFile("SUN.PAL", {2});
  WriteHostFile("Sun.Pal", {3});
  // The name is put in upper case before the lookup, so "exact" means SUN.PAL, the file that holds
  // 2, and not the sun.pal that was typed. The test needs a host whose file names are
  // case-sensitive.
  layer.OpenBinary(Text::Constant("sun.pal"), 1);
  EXPECT_EQ(ReadRounds(1, 1), std::vector<std::uint8_t>{2});
}

TEST_F(FileLayerTest, RelativeNamesStayInTheWorkingDirectoryBesideOtherCases) {
  fs::create_directory(Directory() / "PICS");
  fs::create_directory(Directory() / "Pics");
  // In upper case this directory's name is also the exact spelling of its neighbour PICS. A lookup
  // by the completed name alone would create the file there, so the real working directory has to
  // win over an exact match.
  fs::current_path(Directory() / "Pics");
  layer.OpenBinary(Text::Constant("a.pal"), 1);
  EXPECT_TRUE(fs::exists(Directory() / "Pics" / "A.PAL"));
  EXPECT_FALSE(fs::exists(Directory() / "PICS" / "A.PAL"));
}

TEST_F(FileLayerTest, EndOfFileFlagFollowsTheLastRead) {
  WriteHostFile("GROW.PAL", {1});
  layer.OpenBinary(Text::Constant("grow.pal"), 1);
  std::uint8_t two[2];
  // Gets one byte of the two wanted, which sets the flag and leaves the position at 1. After the
  // file has grown, the next read starts there, gets the 2 and clears the flag, so nothing
  // remembered about the old end may be used.
  layer.ReadBytes(1, two);
  EXPECT_TRUE(layer.Find(1)->endOfFile);
  WriteHostFile("GROW.PAL", {1, 2, 3});  // the file grows meanwhile
  std::uint8_t one[1];
  layer.ReadBytes(1, one);
  EXPECT_EQ(one[0], 2);
  EXPECT_FALSE(layer.Find(1)->endOfFile);
  EXPECT_EQ(layer.Find(1)->filePosition, 2u);
}

// Requests of a few bytes at any position, in any order, give the file's bytes exactly as reads
// of the file itself would, across the host's read ahead and past the end; bytes beyond what
// was read ahead, changed meanwhile, come back changed.
TEST_F(FileLayerTest, SmallReadsAtAnyPositionGiveTheFileAsItIs) {
  // The content repeats every 251 bytes, which doesn't divide 4,096. Data taken from the wrong
  // block therefore differs: byte 0 is 0, while byte 4096 is 58.
  std::vector<std::uint8_t> content(5000);
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>(i * 7 % 251);
  WriteHostFile("BIG.PAL", content);
  HostFiles files;
  const std::string path = FileName("big.pal", machine, FileNameUse::OpenBinary);
  const DosResult<int> opened =
      files.OpenFile(path, FileAccess::ReadOnly, FileSharing::Compatibility);
  ASSERT_EQ(opened.error, DosError::None);
  struct Request {
    std::uint32_t position;
    std::size_t size;
  };
  // The order matters, since what one request read ahead is there when the next one comes. {4094,
  // 4} crosses the 4,096 boundary, {10, 3} goes back, {4999, 2} can get only one byte, and the
  // positions 5000 and 6000 lie at and past the end and get none without an error.
  const Request requests[] = {{0, 1},  {1, 1},    {767, 1},  {4094, 4}, {4095, 1},   {4096, 1},
                              {10, 3}, {4999, 2}, {5000, 1}, {6000, 1}, {3000, 100}, {0, 4096}};
  for (const Request& r : requests) {
    SCOPED_TRACE(std::to_string(r.position) + "+" + std::to_string(r.size));
    ASSERT_EQ(files.SeekFile(opened.value, r.position), DosError::None);
    std::vector<std::uint8_t> got(r.size, 0xEE);
    const DosResult<std::size_t> read = files.ReadFile(opened.value, got);
    ASSERT_EQ(read.error, DosError::None);
    // The position is compared first because the subtraction is unsigned and would wrap to a huge
    // number at 6000. For {4999, 2} it gives min(2, 1), which is 1.
    const std::size_t expected =
        r.position >= content.size() ? 0 : std::min(r.size, content.size() - r.position);
    ASSERT_EQ(read.value, expected);
    for (std::size_t i = 0; i < expected; ++i) EXPECT_EQ(got[i], content[r.position + i]) << i;
  }
  // Without a seek the next request continues where the last one ended.
  ASSERT_EQ(files.SeekFile(opened.value, 100), DosError::None);
  std::uint8_t one[1];
  files.ReadFile(opened.value, one);
  files.ReadFile(opened.value, one);
  EXPECT_EQ(one[0], content[101]);
  // Bytes past the read ahead (which holds 100 on now, 4,096 bytes), changed by another writer.
  {
    // Opening for both input and output keeps the content; output alone would empty the file. The
    // block ends the stream's life, which writes the byte to the file before the layer reads
    // again. The old byte at 4500 was 125, so 0xAB shows that the new one was read.
    std::fstream out(Directory() / "BIG.PAL", std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(4500);
    out.put(static_cast<char>(0xAB));
  }
  ASSERT_EQ(files.SeekFile(opened.value, 4500), DosError::None);
  files.ReadFile(opened.value, one);
  EXPECT_EQ(one[0], 0xAB);
  EXPECT_EQ(files.CloseFile(opened.value), DosError::None);
}

TEST_F(FileLayerTest, HostPathOfTheWorkingDirectoryFindsItsRealSpelling) {
  const std::string completed = FileName("x.pal", machine, FileNameUse::OpenBinary);
  // The expected name is built by hand from the real path, with slashes turned and letters raised,
  // so that it doesn't depend on the code under test.
  std::string upper = directory_;
  for (char& c : upper) c = c == '/' ? '\\' : static_cast<char>(std::toupper(c));
  EXPECT_EQ(completed, "C:" + upper + "\\X.PAL");
  // The last part of a path need not exist, as a file about to be created has to get a host path
  // too. The directories before it must exist: with NODIR in between there is no result, nor is
  // there one for a drive other than C.
  EXPECT_EQ(HostFiles::HostPath(completed), directory_ + "/X.PAL");
  EXPECT_EQ(HostFiles::HostPath(R"(C:\)"), "/");
  EXPECT_EQ(HostFiles::HostPath(R"(A:\X.PAL)"), std::nullopt);
  EXPECT_EQ(HostFiles::HostPath("C:" + upper + R"(\NODIR\X.PAL)"), std::nullopt);
}

// A DOS name's PC characters are the host's UTF-8 names of the same characters, both ways: the
// existing "été.pal" is what "\x82T\x82.PAL" names, and the file made for "\x90T\x90.PAL" is named
// "ÉTÉ.PAL"; the working directory's UTF-8 name is its PC name.
TEST_F(FileLayerTest, NamesOutsideAsciiAreTheHostsUtf8Names) {
  WriteHostFile("été.pal", {5});
  layer.OpenBinary(Text::Constant("\x82T\x82.PAL"), 1);
  EXPECT_EQ(ReadRounds(1, 1), std::vector<std::uint8_t>{5});
  // Only ASCII letters are raised to upper case in a DOS name. \x82 (é) and \x90 (É) stay
  // different characters, so this name doesn't match the existing "été.pal" and a second file is
  // made.
  layer.OpenBinary(Text::Constant("\x90T\x90.PAL"), 2);
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"ÉTÉ.PAL", "été.pal"}));

  fs::create_directory(Directory() / "Café");
  fs::current_path(Directory() / "Café");
  const std::string completed = FileName("x.pal", machine, FileNameUse::OpenBinary);
  EXPECT_TRUE(completed.ends_with("\\CAF\x82\\X.PAL")) << completed;
  EXPECT_EQ(HostFiles::HostPath(completed), directory_ + "/Café/X.PAL");
}

TEST(HostSpelling, TheSameCharactersBothWays) {
  struct Case {
    std::string_view host;
    std::string_view dos;  // DosSpelling(host)
  };
  // The last two cases have no direct counterpart. A byte that is not valid UTF-8, such as a lone
  // \xE9, is passed on unchanged while the letter after it is still raised, and a character
  // outside the PC set, such as the euro sign, becomes \xFE.
  for (const Case& c :
       {Case{"sunset.pic", "SUNSET.PIC"}, Case{"été", "\x82T\x82"}, Case{"ÉTÉ", "\x90T\x90"},
        Case{"░▒▓", "\xB0\xB1\xB2"}, Case{"\xE9t", "\xE9T"}, Case{"€", "\xFE"}}) {
    SCOPED_TRACE(std::string(c.host));
    EXPECT_EQ(DosSpelling(c.host), c.dos);
  }
  EXPECT_EQ(HostSpelling("\x90T\x90.PAL"), "ÉTÉ.PAL");
  EXPECT_EQ(HostSpelling("\xB0X"), "░X");
  EXPECT_EQ(DosSpelling(HostSpelling("\x80\x82\xFE.PIC")), "\x80\x82\xFE.PIC");
}

TEST_F(FileLayerTest, ReadOnlyFileOpensForReadingOnTheThirdAttempt) {
  // The fallback itself, independent of who runs the test.
  WriteHostFile("RO.PAL", {4, 5, 6});
  // Each refusal with AccessDenied leads to the next kind of access: read-write, write-only, then
  // read-only. The machine refuses the first two by itself, so the host file can be an ordinary
  // writable one.
  machine.openErrors = {{FileAccess::ReadWrite, DosError::AccessDenied},
                        {FileAccess::WriteOnly, DosError::AccessDenied}};
  layer.OpenBinary(Text::Constant("ro.pal"), 1);
  ASSERT_EQ(machine.opens.size(), 3u);
  EXPECT_EQ(machine.opens[0].access, FileAccess::ReadWrite);
  EXPECT_EQ(machine.opens[1].access, FileAccess::WriteOnly);
  EXPECT_EQ(machine.opens[2].access, FileAccess::ReadOnly);
  for (const auto& open : machine.opens) EXPECT_EQ(open.sharing, FileSharing::Compatibility);
  EXPECT_EQ(ReadRounds(1, 4), (std::vector<std::uint8_t>{4, 5, 6, 0}));
}

TEST_F(FileLayerTest, HostReadOnlyFileOpensForReadingOnTheThirdAttempt) {
  // A real file of mode 0444. Root may write anything, so the check runs as an unprivileged user
  // in a child process.
  WriteHostFile("RO.PAL", {4, 5, 6});
  fs::permissions(Directory() / "RO.PAL",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The child may run as another user than the one who made the directory, and it needs access to
  // the directory to find the file.
  fs::permissions(directory_, fs::perms::all);
  // The block runs in a child process, so dropping rights there doesn't affect the other tests.
  // The group is changed before the user, because a process that has given up root may no longer
  // change its group. The child needs its own machine and layer, and it reports through its exit
  // status alone.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 &&
            (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
          // Status 2 tells a failed change of user apart from status 1, a failed check.
          _exit(2);
        }
        FakeMachine child;
        FileLayer childLayer(child);
        bool ok = false;
        try {
          childLayer.OpenBinary(Text::Constant("ro.pal"), 1);
          std::uint8_t buffer[4];
          childLayer.ReadBytes(1, buffer);
          ok = child.opens.size() == 3 && child.opens[2].access == FileAccess::ReadOnly &&
               buffer[0] == 4 && buffer[1] == 5 && buffer[2] == 6 && buffer[3] == 0 &&
               child.creates.empty();
        } catch (const RunTimeError& error) {
          fprintf(stderr, "run-time error %d\n", FailureNumber(error.code));
        }
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FileLayerTest, OpenBinaryFailures) {
  struct Case {
    const char* what;
    // An access that is not listed goes through to the host. AccessDenied leads to further
    // attempts, so the cases that need a final refusal list all three kinds of access.
    std::map<FileAccess, DosError> openErrors;
    // Comes into play only when the first open reports FileNotFound, since that is what makes the
    // layer create the file.
    std::optional<DosError> createError;
    // The more exact cause behind an AccessDenied. With all three opens denied the result is 75,
    // but a LockViolation here turns it into 70.
    std::optional<DosError> extendedError;
    // The version decides what a denied create means: 67 under DOS 2, 75 from DOS 3.
    std::uint8_t dosMajor;
    int code;
  };
  const DosError denied = DosError::AccessDenied;
  const std::vector<Case> cases = {
      {"missing directory", {{FileAccess::ReadWrite, DosError::PathNotFound}}, {}, {}, 6, 76},
      {"sharing conflict after the read-only attempt",
       {{FileAccess::ReadWrite, denied},
        {FileAccess::WriteOnly, denied},
        {FileAccess::ReadOnly, DosError::SharingViolation}},
       {},
       {},
       6,
       70},
      {"lock conflict in the extended error",
       {{FileAccess::ReadWrite, denied},
        {FileAccess::WriteOnly, denied},
        {FileAccess::ReadOnly, denied}},
       {},
       DosError::LockViolation,
       6,
       70},
      {"still denied",
       {{FileAccess::ReadWrite, denied},
        {FileAccess::WriteOnly, denied},
        {FileAccess::ReadOnly, denied}},
       {},
       {},
       6,
       75},
      {"too many open handles",
       {{FileAccess::ReadWrite, DosError::TooManyOpenFiles}},
       {},
       {},
       6,
       75},
      {"directory full",
       {{FileAccess::ReadWrite, DosError::FileNotFound}},
       DosError::DirectoryFull,
       {},
       6,
       67},
      {"create denied under DOS 2",
       {{FileAccess::ReadWrite, DosError::FileNotFound}},
       denied,
       {},
       2,
       67},
      {"create denied under DOS 3",
       {{FileAccess::ReadWrite, DosError::FileNotFound}},
       denied,
       {},
       3,
       75},
      {"create fails otherwise",
       {{FileAccess::ReadWrite, DosError::FileNotFound}},
       DosError::TooManyOpenFiles,
       {},
       6,
       75},
      {"device failure", {{FileAccess::ReadWrite, DosError::ReadFault}}, {}, {}, 6, 57},
      {"no such drive", {{FileAccess::ReadWrite, DosError::InvalidDrive}}, {}, {}, 6, 68},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh machine and layer for each case keep the injected failures and recorded handles of
    // one case out of the next.
    FakeMachine failing;
    failing.openErrors = c.openErrors;
    failing.createError = c.createError;
    failing.extendedError = c.extendedError;
    failing.version.major = c.dosMajor;
    FileLayer failingLayer(failing);
    EXPECT_EQ(CodeOf([&] { failingLayer.OpenBinary(Text::Constant("sun.pal"), 1); }), c.code);
    // A failed open must leave nothing behind, neither an entry under the number nor a handle on
    // the machine. Otherwise the next open under number 1 would fail with 55.
    EXPECT_EQ(failingLayer.Find(1), nullptr);
    EXPECT_TRUE(failing.openHandles.empty());
  }
  EXPECT_TRUE(HostNames().empty());
}

TEST_F(FileLayerTest, HostFailuresOfOpenBinary) {
  fs::create_directory(Directory() / "DIR");
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant(R"(nodir\sun.pal)"), 1); }), 76);
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant(R"(dir\nodir\sun.pal)"), 1); }), 76);
  // A directory never opens as a file, whatever access is tried.
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant("dir"), 1); }), 75);
  // The two missing directories ended after one request each, because PathNotFound is final. The
  // directory itself took three, one for each kind of access.
  EXPECT_EQ(machine.opens.size(), 2u + 3u);
  // Another drive does not exist.
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant(R"(A:\sun.pal)"), 1); }), 68);
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant("A:sun.pal"), 1); }), 68);
  EXPECT_EQ(HostNames(), std::vector<std::string>{"DIR"});
  EXPECT_TRUE(machine.openHandles.empty());
}

// Only regular files are read. A FIFO with a writer that never writes, or a device such as the
// terminal behind a symbolic link, would make the read wait for ever (or read the keyboard); each
// is refused at once, as a directory is, after every access was tried, and nothing is created.
TEST_F(FileLayerTest, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo("IDLE.PAL", 0600), 0);
  // A writer keeps each FIFO open and never writes, so a read would block (the end-to-end tests
  // show the same for the picture command with a time limit).
  const int palWriter = open("IDLE.PAL", O_RDWR | O_CLOEXEC);
  ASSERT_GE(palWriter, 0);
  ASSERT_EQ(symlink("/dev/tty", "TTY.PAL"), 0);
  ASSERT_EQ(symlink("/dev/zero", "ZERO.PIC"), 0);
  struct Case {
    const char* name;
    bool picture;
  };
  // The third name is an absolute DOS path that leads to the host's own /dev/null, so a device is
  // refused without a symbolic link too.
  for (const Case& c : {Case{"idle.pal", false}, Case{"tty.pal", false},
                        Case{R"(\dev\null)", false}, Case{"zero.pic", true}}) {
    SCOPED_TRACE(c.name);
    machine.opens.clear();
    if (c.picture) {
      // Had the device been read, the header would be seven zero bytes, which means length 0 and a
      // load that succeeds without data. The 75 shows that the file was refused before any read.
      EXPECT_EQ(CodeOf([&] { Load(c.name); }), 75);
    } else {
      EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant(c.name), 1); }), 75);
      EXPECT_EQ(machine.opens.size(), 3u);  // read-write, write-only, read-only
      EXPECT_EQ(layer.Find(1), nullptr);
    }
    EXPECT_TRUE(machine.creates.empty());
    EXPECT_TRUE(machine.openHandles.empty());
  }
  close(palWriter);
}

TEST_F(FileLayerTest, CharacterDeviceIsSwitchedToRawMode) {
  // The host opens only regular files, so the device is one the machine says it is.
  machine.handlesAreDevices = true;
  WriteHostFile("DEVICE.PAL", {});
  layer.OpenBinary(Text::Constant("device.pal"), 1);
  const OpenFileEntry* entry = layer.Find(1);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->deviceFlag);
  EXPECT_EQ(machine.rawHandles, std::vector<int>{entry->handle});
  EXPECT_EQ(ReadRounds(1, 2), std::vector<std::uint8_t>(2, 0));
}

TEST_F(FileLayerTest, FileNumbers) {
  EXPECT_EQ(layer.FreeFileNumber(), 1);
  // The name rules come first, then the number.
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant("NINELETTR.PAL"), 0); }), 64);
  // Valid numbers run from 1 to 255. The test uses values next to both ends, and none of them may
  // reach the machine as an open request.
  for (const std::int16_t bad : {std::int16_t{0}, std::int16_t{256}, std::int16_t{-1}}) {
    EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant("a.pal"), bad); }), 52) << bad;
  }
  EXPECT_TRUE(machine.opens.empty());
  layer.OpenBinary(Text::Constant("a.pal"), 1);
  EXPECT_EQ(layer.FreeFileNumber(), 2);
  EXPECT_EQ(CodeOf([&] { layer.OpenBinary(Text::Constant("b.pal"), 1); }), 55);
  layer.OpenBinary(Text::Constant("b.pal"), 255);
  // The free number is the lowest unused one, so taking 255 changes nothing and closing 1 makes 1
  // free again.
  EXPECT_EQ(layer.FreeFileNumber(), 2);
  const std::int16_t one = 1;
  layer.CloseFile({&one, 1});
  EXPECT_EQ(layer.FreeFileNumber(), 1);
}

TEST_F(FileLayerTest, ReadBytesFailures) {
  std::uint8_t buffer[1];
  // A number that is merely not open gives the same 52 as the out-of-range numbers 0 and 300.
  EXPECT_EQ(CodeOf([&] { layer.ReadBytes(1, buffer); }), 52);
  EXPECT_EQ(CodeOf([&] { layer.ReadBytes(0, buffer); }), 52);
  EXPECT_EQ(CodeOf([&] { layer.ReadBytes(300, buffer); }), 52);

  WriteHostFile("SUN.PAL", Pattern(10));
  layer.OpenBinary(Text::Constant("sun.pal"), 1);
  struct Case {
    const char* what;
    std::optional<DosError> seekError;
    std::optional<DosError> readError;
    std::optional<DosError> extendedError;
    int code;
  };
  const std::vector<Case> cases = {
      {"position refused", DosError::AccessDenied, {}, {}, 63},
      {"read refused", {}, DosError::AccessDenied, {}, 75},
      {"sharing conflict", {}, DosError::SharingViolation, {}, 70},
      {"lock conflict behind access denied",
       {},
       DosError::AccessDenied,
       DosError::LockViolation,
       70},
      {"invalid handle", {}, DosError::InvalidHandle, {}, 75},
      {"device failure", {}, DosError::ReadFault, {}, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All three are assigned in every round, so an empty value also clears what the case before
    // had set.
    machine.seekError = c.seekError;
    machine.readError = c.readError;
    machine.extendedError = c.extendedError;
    buffer[0] = 0xEE;
    EXPECT_EQ(CodeOf([&] { layer.ReadBytes(1, buffer); }), c.code);
    // A failed read leaves the position alone, so a retry asks for the same bytes. It also lets
    // every case start from 0 with the same open file.
    EXPECT_EQ(layer.Find(1)->filePosition, 0u);
  }
}

TEST_F(FileLayerTest, CloseFile) {
  // Closing a number that is not open does nothing, even if the number could never be valid.
  const std::int16_t notOpen[] = {7, 0, 300, -2};
  EXPECT_EQ(CodeOf([&] { layer.CloseFile(notOpen); }), kNoError);
  EXPECT_EQ(CodeOf([&] { layer.CloseFile({}); }), kNoError);

  layer.OpenBinary(Text::Constant("a.pal"), 1);
  layer.OpenBinary(Text::Constant("b.pal"), 2);
  layer.OpenBinary(Text::Constant("c.pal"), 3);
  // The unused 9 comes first to show that it doesn't stop the 2 after it from being closed.
  const std::int16_t some[] = {9, 2};
  layer.CloseFile(some);
  EXPECT_NE(layer.Find(1), nullptr);
  EXPECT_EQ(layer.Find(2), nullptr);
  EXPECT_EQ(machine.openHandles.size(), 2u);
  layer.CloseFile({});  // a count of 0 closes all
  EXPECT_EQ(layer.Find(1), nullptr);
  EXPECT_EQ(layer.Find(3), nullptr);
  EXPECT_TRUE(machine.openHandles.empty());
}

TEST_F(FileLayerTest, RefusedCloseFreesTheEntryAndFails) {
  layer.OpenBinary(Text::Constant("a.pal"), 1);
  layer.OpenBinary(Text::Constant("b.pal"), 2);
  // The entry is freed although the machine refuses the close, and the error is raised all the
  // same. A caller can reuse the number after the failure and must not close it a second time.
  machine.closeError = DosError::AccessDenied;
  const std::int16_t one = 1;
  EXPECT_EQ(CodeOf([&] { layer.CloseFile({&one, 1}); }), 75);
  EXPECT_EQ(layer.Find(1), nullptr);
  machine.closeError = DosError::SharingViolation;
  EXPECT_EQ(CodeOf([&] { layer.CloseFile({}); }), 70);
  EXPECT_EQ(layer.Find(2), nullptr);
}

TEST_F(FileLayerTest, CloseAllNeverRaises) {
  layer.OpenBinary(Text::Constant("a.pal"), 1);
  layer.OpenBinary(Text::Constant("b.pal"), 2);
  // The same failure would make CloseFile raise. CloseAll drops it and goes on to the second file,
  // which is why TearDown can rely on it.
  machine.closeError = DosError::ReadFault;
  layer.CloseAll();
  EXPECT_EQ(layer.Find(1), nullptr);
  EXPECT_EQ(layer.Find(2), nullptr);
  EXPECT_TRUE(machine.openHandles.empty());
}

TEST_F(FileLayerTest, FixedBufferTextAndCharacterCode) {
  const std::uint8_t zero[1] = {0};
  Text text = FixedBufferText(space, zero);
  // A zero byte is a character here, not an end mark: the text has length 1 and code 0. Only a
  // text without characters has no code and fails with 5.
  EXPECT_EQ(TextLength(text), 1);
  EXPECT_EQ(CharacterCode(text), 0);
  const std::uint8_t bytes[4] = {0xFF, 0, ' ', ' '};
  Text four = FixedBufferText(space, bytes);
  // The length is given because the literal contains a zero byte, at which a string_view made
  // without it would end.
  EXPECT_EQ(four.Bytes(), std::string_view("\xFF\0  ", 4));  // nothing trimmed
  EXPECT_EQ(CharacterCode(four), 255);
  EXPECT_EQ(CodeOf([] { CharacterCode(Text()); }), 5);
  // An intermediate value goes back to the space.
  const std::size_t used = space.Used();
  EXPECT_EQ(CharacterCode(FixedBufferText(space, bytes)), 255);
  EXPECT_EQ(space.Used(), used);
}

// ---- LoadMemoryImage ----

class LoaderTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    // A marked frame lets ExpectFrame see writes outside the expected range. A frame of zeros
    // would hide stray zero bytes.
    std::fill(machine.frame.begin(), machine.frame.end(), kUntouched);
  }
  static constexpr std::uint8_t kUntouched = 0xEE;

  // The frame segment holds `data` from `start` and nothing else was written.
  void ExpectFrame(std::size_t start, const std::vector<std::uint8_t>& data) {
    // Checks the whole segment, so start plus the size of data must not exceed kFrameSegmentBytes:
    // the copy itself has no bounds check.
    std::vector<std::uint8_t> expected(kFrameSegmentBytes, kUntouched);
    std::copy(data.begin(), data.end(), expected.begin() + static_cast<std::ptrdiff_t>(start));
    ASSERT_EQ(machine.frame.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (machine.frame[i] != expected[i]) {
        // Stops at the first difference, since a shifted picture would otherwise report tens of
        // thousands of bytes.
        ADD_FAILURE() << "frame byte " << i << " is " << int(machine.frame[i]) << ", expected "
                      << int(expected[i]);
        return;
      }
    }
  }
  void ExpectClosed() {
    EXPECT_EQ(layer.Find(kLoaderFileNumber), nullptr);
    EXPECT_TRUE(machine.openHandles.empty());
  }
};

TEST_F(LoaderTest, HeaderWithLengthZeroLoadsNothing) {
  WriteHostFile("EMPTY.PIC", Picture(0, 0));
  EXPECT_EQ(CodeOf([&] { Load("empty.pic"); }), kNoError);
  ExpectFrame(0, {});
  // Only the header was asked for. With length 0 no data request is made at all.
  EXPECT_EQ(machine.readSizes, std::vector<std::size_t>{7});
  ExpectClosed();
}

TEST_F(LoaderTest, FilesShorterThanTheHeaderFailWith54) {
  for (std::size_t size = 0; size < 7; ++size) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    std::vector<std::uint8_t> file = Picture(64000, 0);
    // Cuts a complete header down to its first size bytes, so the file breaks off inside each
    // field in turn.
    file.resize(size);
    WriteHostFile("SHORT.PIC", file);
    EXPECT_EQ(CodeOf([&] { Load("short.pic"); }), 54);
    ExpectFrame(0, {});
    ExpectClosed();
  }
}

TEST_F(LoaderTest, FullPictureWithTrailingBytes) {
  const std::vector<std::uint8_t> file = Picture(64000, 64100);
  WriteHostFile("SUNSET.PIC", file);
  EXPECT_EQ(CodeOf([&] { Load("sunset.pic"); }), kNoError);
  // Skips the 7 header bytes and takes the announced 64000; the last 100 bytes of the file must
  // not reach the frame.
  ExpectFrame(0, std::vector<std::uint8_t>(file.begin() + 7, file.begin() + 7 + 64000));
  // One header request of 7 bytes, one data request of the whole length.
  EXPECT_EQ(machine.readSizes, (std::vector<std::size_t>{7, 64000}));
  ASSERT_EQ(machine.opens.size(), 1u);
  EXPECT_EQ(machine.opens[0].access, FileAccess::ReadOnly);
  EXPECT_EQ(machine.opens[0].sharing, FileSharing::DenyWrite);
  ExpectClosed();
}

TEST_F(LoaderTest, ShortDataStaysAndFailsWith54) {
  const std::vector<std::uint8_t> file = Picture(64000, 30000);
  WriteHostFile("HALF.PIC", file);
  EXPECT_EQ(CodeOf([&] { Load("half.pic"); }), 54);
  // The 30000 bytes that were there remain in the frame; the failure comes afterwards and doesn't
  // undo them.
  ExpectFrame(0, std::vector<std::uint8_t>(file.begin() + 7, file.end()));
  ExpectClosed();
}

TEST_F(LoaderTest, LengthBeyondTheScreenFillsHiddenMemory) {
  const std::vector<std::uint8_t> file = Picture(65535, 65535);
  WriteHostFile("BIG.PIC", file);
  EXPECT_EQ(CodeOf([&] { Load("big.pic"); }), kNoError);
  ExpectFrame(0, std::vector<std::uint8_t>(file.begin() + 7, file.end()));
  // The length is a 16-bit word, so 65535 is the most a header can ask for. From offset 0 that
  // fills bytes 0 to 65534, and the last byte of the segment stays as it was.
  EXPECT_EQ(machine.frame[65535], kUntouched);
  ExpectClosed();
}

TEST_F(LoaderTest, MarkerAndSourceAddressAreNotLookedAt) {
  // The header names another marker and the address 0x1234:0x5678. Because an offset is given, the
  // data must go to 0xA000:0 and the layer's own memory must stay zero.
  const std::vector<std::uint8_t> file = Picture(100, 100, 0x00, 0x1234, 0x5678);
  WriteHostFile("ODD.PIC", file);
  EXPECT_EQ(CodeOf([&] { Load("odd.pic"); }), kNoError);
  ExpectFrame(0, std::vector<std::uint8_t>(file.begin() + 7, file.end()));
  EXPECT_TRUE(std::all_of(layer.ScratchSegment().begin(), layer.ScratchSegment().end(),
                          [](std::uint8_t b) { return b == 0; }));
}

TEST_F(LoaderTest, DestinationFromOffsetOrHeader) {
  const std::vector<std::uint8_t> file = Picture(50, 50, 0xFD, 0xA000, 300);
  const std::vector<std::uint8_t> data(file.begin() + 7, file.end());
  WriteHostFile("AT.PIC", file);
  Load("at.pic", 1000);
  ExpectFrame(1000, data);
  // ExpectFrame looks at the whole segment, so the data of the load before must be wiped first.
  std::fill(machine.frame.begin(), machine.frame.end(), kUntouched);
  // The 0 passed here is ignored, and the data lands at 300 as the header says.
  Load("at.pic", 0, false);  // no offset given: the header's address
  ExpectFrame(300, data);
  std::fill(machine.frame.begin(), machine.frame.end(), kUntouched);
  Load("at.pic", 20, true, 0x5000);  // another segment: the layer's own memory
  ExpectFrame(0, {});
  ASSERT_EQ(layer.ScratchSegment().size(), kFrameSegmentBytes);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), layer.ScratchSegment().begin() + 20));
}

TEST_F(LoaderTest, DataNeverRunsPastTheSegmentEnd) {
  const std::vector<std::uint8_t> file = Picture(1000, 1000);
  WriteHostFile("END.PIC", file);
  EXPECT_EQ(CodeOf([&] { Load("end.pic", 65000); }), 54);
  // From 65000 only 65536 - 65000 = 536 bytes fit. The request itself is cut to 536, so the data
  // neither overruns nor wraps to the start of the segment, and the load then fails with 54 like a
  // file that ends early.
  ExpectFrame(65000, std::vector<std::uint8_t>(file.begin() + 7, file.begin() + 7 + 536));
  EXPECT_EQ(machine.readSizes, (std::vector<std::size_t>{7, 536}));
  ExpectClosed();
  // 64536 + 1000 is exactly 65536, the largest end that still counts as complete.
  EXPECT_EQ(CodeOf([&] { Load("end.pic", 64536); }), kNoError);  // exactly to the end
}

TEST_F(LoaderTest, OpenFailures) {
  fs::create_directory(Directory() / "DIR");
  struct Case {
    std::string name;
    int code;
  };
  // A missing picture fails with 53, where a missing palette would be created. The name rules give
  // their own codes before any file is looked for: 64 for the nine-letter name, 5 for the device
  // name.
  for (const Case& c : std::vector<Case>{{"missing.pic", 53},
                                         {R"(nodir\sunset.pic)", 76},
                                         {"dir", 75},
                                         {"COM1:", 5},
                                         {"NINELETTR.PIC", 64},
                                         {"", 52},
                                         {".pic", 64},
                                         {"B:sunset.pic", 68}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeOf([&] { Load(c.name); }), c.code);
    ExpectClosed();
  }
  EXPECT_EQ(HostNames(), std::vector<std::string>{"DIR"});  // the loader creates nothing
  ExpectFrame(0, {});
}

TEST_F(LoaderTest, InjectedOpenAndReadFailures) {
  WriteHostFile("SUNSET.PIC", Picture(64000, 64000));
  struct Case {
    const char* what;
    std::optional<DosError> openError;
    std::optional<DosError> readError;
    std::size_t readsBeforeError;
    std::optional<DosError> extendedError;
    int code;
  };
  // The loader maps some errors differently from the palette calls. TooManyOpenFiles gives 53 here
  // and 75 in OpenBinary, and a read refused with AccessDenied counts as missing data, 54, where
  // ReadBytes gives 75. A device failure is 57 in both.
  const std::vector<Case> cases = {
      {"sharing conflict", DosError::SharingViolation, {}, 0, {}, 70},
      {"access denied by a lock", DosError::AccessDenied, {}, 0, DosError::SharingViolation, 70},
      {"access denied", DosError::AccessDenied, {}, 0, {}, 75},
      {"too many open files", DosError::TooManyOpenFiles, {}, 0, {}, 53},
      {"device failure on open", DosError::ReadFault, {}, 0, {}, 57},
      {"header read refused", {}, DosError::AccessDenied, 0, {}, 54},
      {"data read refused", {}, DosError::AccessDenied, 1, {}, 54},
      {"device failure on the data read", {}, DosError::ReadFault, 1, {}, 57},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMachine failing;
    // Read-only is the one access the loader asks for, so a refusal of it is enough to make the
    // open fail.
    if (c.openError) failing.openErrors[FileAccess::ReadOnly] = *c.openError;
    failing.readError = c.readError;
    // With 1 the header read succeeds and the data read fails; with 0 the header read already
    // fails.
    failing.readsBeforeError = c.readsBeforeError;
    failing.extendedError = c.extendedError;
    FileLayer failingLayer(failing);
    EXPECT_EQ(CodeOf([&] {
                failingLayer.LoadMemoryImage(Text::Constant("sunset.pic"), 0, true, 0xA000);
              }),
              c.code);
    EXPECT_EQ(failingLayer.Find(kLoaderFileNumber), nullptr);
    EXPECT_TRUE(failing.openHandles.empty());
  }
}

TEST_F(LoaderTest, DenyWriteMeetsAnExclusiveHolder) {
  WriteHostFile("LOCKED.PIC", Picture(10, 10));
  const int holder = open("LOCKED.PIC", O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // An flock lock belongs to the open file it was taken on, so this one stands against the layer's
  // separate open even within the same process.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_EQ(CodeOf([&] { Load("locked.pic"); }), 70);
  ExpectClosed();
  // Before DOS 3 there is no sharing mode, and the file loads.
  machine.version = {2, 11};
  EXPECT_EQ(CodeOf([&] { Load("locked.pic"); }), kNoError);
  EXPECT_EQ(machine.opens.back().sharing, FileSharing::Compatibility);
  close(holder);
}

TEST_F(LoaderTest, PaletteOpensAfterAPictureUnderNumberOne) {
  WriteHostFile("SUNSET.PIC", Picture(64000, 64000));
  Load("sunset.pic");
  const std::int16_t number = layer.FreeFileNumber();
  // The loader has given up its own entry and doesn't use up number 1, so a program that asks for
  // a free number after a picture gets the same one as before it.
  EXPECT_EQ(number, 1);
  layer.OpenBinary(Text::Constant("sunset.pal"), number);
  EXPECT_EQ(ReadRounds(number, 768), std::vector<std::uint8_t>(768, 0));
  layer.CloseFile({&number, 1});
  EXPECT_EQ(HostNames(), (std::vector<std::string>{"SUNSET.PAL", "SUNSET.PIC"}));
}

}  // namespace
}  // namespace vek
