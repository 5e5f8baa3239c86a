// The FileName rules, one table row per rule or edge, on a machine whose current directory of C:
// is fixed.
#include "files/file_name.h"

#include <gtest/gtest.h>

#include <string>

#include "failures/run_time_error.h"
#include "fake_machine.h"

namespace vek {
namespace {

constexpr int kCompleted = 0;

struct Case {
  std::string name;
  std::string completed;  // when error is kCompleted
  int error = kCompleted;
};

// The code a name fails with, or kCompleted with the result in `completed`.
int Complete(Machine& machine, const std::string& name, FileNameUse use, std::string& completed) {
  try {
    completed = FileName(name, machine, use);
    return kCompleted;
  } catch (const RunTimeError& error) {
    return FailureNumber(error.code);
  }
}

void CheckCases(Machine& machine, const std::vector<Case>& cases,
                FileNameUse use = FileNameUse::OpenBinary) {
  for (const Case& c : cases) {
    SCOPED_TRACE("name \"" + c.name + "\"");
    std::string completed;
    const int error = Complete(machine, c.name, use, completed);
    EXPECT_EQ(error, c.error);
    if (c.error == kCompleted && error == kCompleted) {
      EXPECT_EQ(completed, c.completed);
    }
  }
}

class FileNameTest : public ::testing::Test {
 protected:
  FileNameTest() { machine.currentDirectory = "WORK\\PICS"; }
  testing::FakeMachine machine;
};

TEST_F(FileNameTest, RelativeAndAbsoluteNames) {
  CheckCases(machine, {
                          {"sunset.pic", R"(C:\WORK\PICS\SUNSET.PIC)"},
                          {"SUNSET.PIC", R"(C:\WORK\PICS\SUNSET.PIC)"},
                          {"SunSet.Pic", R"(C:\WORK\PICS\SUNSET.PIC)"},
                          {R"(\sunset.pic)", R"(C:\SUNSET.PIC)"},
                          {"/art/sunset.pic", R"(C:\ART\SUNSET.PIC)"},
                          {R"(art/old\sun.pal)", R"(C:\WORK\PICS\ART\OLD\SUN.PAL)"},
                          {"c:sun.pal", R"(C:\WORK\PICS\SUN.PAL)"},
                          {R"(c:\sun.pal)", R"(C:\SUN.PAL)"},
                          {"C:", R"(C:\WORK\PICS\)"},
                      });
}

TEST_F(FileNameTest, OnlyLettersAToZAreUpperCased) {
  CheckCases(machine, {
                          {"caf\x82.pal", "C:\\WORK\\PICS\\CAF\x82.PAL"},  // e acute stays as it is
                          {"a b~1.p!l", R"(C:\WORK\PICS\A B~1.P!L)"},
                          {"\x7F"
                           "z",
                           "C:\\WORK\\PICS\\\x7FZ"},
                      });
}

TEST_F(FileNameTest, DotPartsAreDroppedOrBackUp) {
  CheckCases(machine, {
                          {R"(.\sun.pal)", R"(C:\WORK\PICS\SUN.PAL)"},
                          {R"(..\sun.pal)", R"(C:\WORK\SUN.PAL)"},
                          {R"(..\..\sun.pal)", R"(C:\SUN.PAL)"},
                          {R"(a\.\b\..\c.pal)", R"(C:\WORK\PICS\A\C.PAL)"},
                          {R"(\art\..\sun.pal)", R"(C:\SUN.PAL)"},
                          {R"(..\..\..\sun.pal)", "", 64},  // above the root
                          {R"(\..\sun.pal)", "", 64},
                          {R"(C:\art\..\..)", "", 64},
                          {R"(...\sun.pal)", "", 64},
                          {".pic", "", 64},  // the empty base name joined with ".pic"
                          {R"(art\.hidden)", "", 64},
                          {"..x", "", 64},
                      });
}

TEST_F(FileNameTest, ForbiddenCharactersFail) {
  for (const char c : std::string("\"+,:;<=>[]|\x01\x1F\t", 15)) {
    CheckCases(machine, {{std::string("su") + c + "n.pal", "", 64}});
  }
  // A forbidden character fails even where the extension's cut would drop it.
  CheckCases(machine, {{"sun.palx|", "", 64}, {"sun.pal\x1F", "", 64}, {"ab:", "", 64}});
  CheckCases(machine, {{std::string("su\0n.pal", 8), "", 64}});
}

TEST_F(FileNameTest, EightDotThreeParts) {
  CheckCases(machine,
             {
                 {"EIGHTCHR.PAL", R"(C:\WORK\PICS\EIGHTCHR.PAL)"},
                 {"ninelettr", R"(C:\WORK\PICS\NINELETT.R)"},  // a dot before the ninth character
                 {"abcdefghijkl", R"(C:\WORK\PICS\ABCDEFGH.IJK)"},
                 {R"(abcdefghij\x.pal)", R"(C:\WORK\PICS\ABCDEFGH.IJ\X.PAL)"},
                 {"abc.defgh", R"(C:\WORK\PICS\ABC.DEF)"},  // a typed extension is cut to three
                 {"sun.", R"(C:\WORK\PICS\SUN.)"},
                 {"NINELETTR.PAL", "", 64},  // the put-in dot and the typed one make two
                 {"a.b.c", "", 64},
                 {"sun..pal", "", 64},
                 {R"(a.b\c.d)", R"(C:\WORK\PICS\A.B\C.D)"},  // one dot per part
             });
}

TEST_F(FileNameTest, WildcardsFailOnlyInTheLastPart) {
  CheckCases(machine, {
                          {"*.pal", "", 64},
                          {"sun?.pal", "", 64},
                          {"sun.pa?", "", 64},
                          {R"(c:\art\*)", "", 64},
                          {R"(ar*\sun.pal)", R"(C:\WORK\PICS\AR*\SUN.PAL)"},
                          {R"(a?\b)", R"(C:\WORK\PICS\A?\B)"},
                          {"sun.pal*",
                           R"(C:\WORK\PICS\SUN.PAL)"},  // cut with the fourth extension character
                      });
}

TEST_F(FileNameTest, CompletedPathOfAtMost129Characters) {
  std::string base = "\\";
  for (int i = 0; i < 13; ++i) base += "AAAAAAAA\\";  // "C:\" and 13 parts: 120 characters
  CheckCases(machine,
             {
                 {base + "BBBBB.PAL", "C:" + base + "BBBBB.PAL"},     // 129
                 {base + "BBBBBB.PAL", "", 64},                       // 130
                 {base + "BBBBB.PALXYZ", "C:" + base + "BBBBB.PAL"},  // the cut comes first
             });
  // A long current directory counts as well.
  machine.currentDirectory = std::string(124, 'D');
  CheckCases(machine, {{"A", std::string("C:\\") + std::string(124, 'D') + "\\A"},
                       {"AB", "", 64},
                       {"\\AB", "C:\\AB"}});
}

TEST_F(FileNameTest, DeviceNamesByUse) {
  const std::vector<std::string> devices = {"KYBD:", "scrn:", "Cons:",    "COM1:", "com2:x",
                                            "LPT1:", "lpt2:", "LPT3:sun", "PIPE:"};
  for (const std::string& name : devices) {
    CheckCases(machine, {{name, "", 68}}, FileNameUse::OpenBinary);
    CheckCases(machine, {{name, "", 5}}, FileNameUse::PictureLoader);
  }
  // Not device names: another word, no colon as fifth character, a colon elsewhere.
  CheckCases(machine, {
                          {"COM3:", "", 64},
                          {"COM1", R"(C:\WORK\PICS\COM1)"},
                          {"LPT1.PAL", R"(C:\WORK\PICS\LPT1.PAL)"},
                          {"C:COM1:", "", 64},
                      });
}

TEST_F(FileNameTest, EmptyNameFailsWith52) {
  CheckCases(machine, {{"", "", 52}});
  CheckCases(machine, {{"", "", 52}}, FileNameUse::PictureLoader);
}

TEST_F(FileNameTest, DrivesOtherThanCurrent) {
  CheckCases(machine,
             {
                 {"A:sun.pal", "", 68},  // A: has no current directory
                 {"b:sun.pal", "", 68},
                 {R"(A:\sun.pal)", R"(A:\SUN.PAL)"},  // nothing to read: the open finds no drive
                 {"1:sun.pal", "", 68},               // no drive has that mark
                 {R"(?:\sun.pal)", "", 68},
             });
}

TEST_F(FileNameTest, RootAsCurrentDirectory) {
  machine.currentDirectory = "";
  CheckCases(machine, {{"sun.pal", R"(C:\SUN.PAL)"}, {R"(..\sun.pal)", "", 64}});
}

}  // namespace
}  // namespace vek
