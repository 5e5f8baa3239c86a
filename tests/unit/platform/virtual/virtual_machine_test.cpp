// The PC kept in a file: the DOS standard handles, DOS's own state, the keyboard ring and the
// machine file on disk (the PC's rules themselves are pc_machine_test.cpp's).
// Rows and columns here are the BIOS's, counted from 0.
#include "platform/virtual/virtual_machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc_record.h"
#include "platform/virtual/machine_file.h"
#include "temporary_directory.h"

namespace vek {
namespace {

using namespace vek::testing;

// ---- DOS standard handles ----

TEST(StandardHandles, RedirectedOutputTakesTheBytesAsTheyAre) {
  Vm vm = VirtualMachine::CreateInMemory({}, " X", {std::nullopt, StandardOutput::Redirected});
  Type(*vm, "a\r\n\a");
  EXPECT_TRUE(vm->WriteStandardOutput("b"));
  EXPECT_EQ(vm->RedirectedOutput(), "a\r\n\ab");
  EXPECT_EQ(vm->Record().bells, 0u);
  EXPECT_EQ(CharAt(vm->Record(), 0, 0), ' ');
  EXPECT_FALSE(vm->GetDeviceInformation(1).isDevice);
  EXPECT_TRUE(vm->GetDeviceInformation(0).isDevice);
  EXPECT_TRUE(vm->GetDeviceInformation(0).consoleInput);
}

TEST(StandardHandles, RefusedOutputIsReportedAndLeavesTheScreen) {
  Vm vm = VirtualMachine::CreateInMemory({}, "", {std::nullopt, StandardOutput::Refusing});
  EXPECT_FALSE(vm->WriteStandardOutput("a"));
  vm->DirectConsoleOutput('b');
  EXPECT_EQ(vm->RedirectedOutput(), "");
  EXPECT_EQ(CharAt(vm->Record(), 0, 0), ' ');
}

TEST(StandardHandles, ConsoleOutputGoesToTheScreen) {
  Vm vm = VirtualMachine::CreateInMemory();
  EXPECT_TRUE(vm->WriteStandardOutput("q"));
  EXPECT_EQ(CharAt(vm->Record(), 0, 0), 'q');
  EXPECT_TRUE(vm->GetDeviceInformation(1).isDevice);
  EXPECT_TRUE(vm->GetDeviceInformation(1).consoleOutput);
}

TEST(StandardHandles, RedirectedInputGivesEveryByteThenTheEnd) {
  Vm vm =
      VirtualMachine::CreateInMemory({}, "", {std::string("a\0\xFE", 3), StandardOutput::Console});
  EXPECT_EQ(vm->ReadStandardInput(), 'a');
  EXPECT_EQ(vm->ReadStandardInput(), 0x00);
  EXPECT_EQ(vm->ReadStandardInput(), 0xFE);
  EXPECT_EQ(vm->ReadStandardInput(), std::nullopt);
  EXPECT_EQ(vm->ReadStandardInput(), std::nullopt);
  EXPECT_FALSE(vm->GetDeviceInformation(0).isDevice);
}

TEST(Dos, CommandLineEndsInCarriageReturnAndIsCutAt126Bytes) {
  Vm vm = VirtualMachine::CreateInMemory({}, " MSG Hello");
  EXPECT_EQ(vm->CommandLineText(), " MSG Hello\r");
  Vm longer = VirtualMachine::CreateInMemory({}, std::string(200, 'x'));
  EXPECT_EQ(longer->CommandLineText(), std::string(126, 'x') + "\r");
}

TEST(Dos, VectorsAndBreakCheckingAreKept) {
  Vm vm = VirtualMachine::CreateInMemory();
  const std::uint32_t old = vm->GetInterruptVector(0x24);
  EXPECT_NE(old, vm->GetInterruptVector(0x23));
  vm->SetInterruptVector(0x24, 0x12345678);
  EXPECT_EQ(vm->GetInterruptVector(0x24), 0x12345678u);
  vm->SetBreakChecking(true);
  EXPECT_TRUE(vm->BreakChecking());
  EXPECT_EQ(vm->Record().breakChecking, 1);
}

// ---- keyboard ----

TEST(Keyboard, KeysComeOutInOrderAndWaitingDoesNotTakeThem) {
  Vm vm = VirtualMachine::CreateInMemory();
  EXPECT_FALSE(vm->KeyWaiting(KeyboardServices::Enhanced));
  const KeyCode keys[] = {{'a', 0x1E}, {0, 0}, {0, 0x3B}, {0xE0, 0x48}};
  for (KeyCode key : keys) vm->File().PushKey(key);
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_EQ(vm->File().KeysWaiting(), 4u);
  for (KeyCode key : keys) EXPECT_EQ(vm->ReadKey(KeyboardServices::Enhanced), key);
  EXPECT_FALSE(vm->KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_EQ(vm->File().KeyboardPolls(), 4u);
}

TEST(Keyboard, AKeyAlreadyThereEndsARepeatedWaitWithNoRequestStoodFor) {
  Vm vm = VirtualMachine::CreateInMemory();
  vm->SetPollRate(50000);
  EXPECT_FALSE(vm->KeyWaiting(KeyboardServices::Enhanced));
  vm->File().PushKey({'x', 0x2D});
  // Long after the last request, as when the host held the run back: a hundred requests fell due
  // meanwhile, but each would have found the key.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(vm->RepeatKeyWaiting(KeyboardServices::Enhanced, 1000), 0u);
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Enhanced));
  EXPECT_EQ(vm->File().KeyboardPolls(), 2u);
}

TEST(Keyboard, EveryStatusRequestIsCountedInTheFile) {
  Vm vm = VirtualMachine::CreateInMemory();
  vm->SetPollRate(0);
  for (int i = 0; i < 1000; ++i)
    vm->KeyWaiting(i % 2 ? KeyboardServices::Standard : KeyboardServices::Enhanced);
  vm->File().PushKey({'x', 0x2D});
  vm->ReadKey(KeyboardServices::Enhanced);  // reading is no status request
  EXPECT_EQ(vm->Record().keyboardPolls, 1000u);
}

TEST(Keyboard, StandardServicesTranslateOrDropEnhancedKeys) {
  Vm vm = VirtualMachine::CreateInMemory();
  const KeyCode pushed[] = {{0xE0, 0x48}, {0, 0x85}, {0xF0, 0x1A}, {0x0D, 0xE0}, {0, 0x3B}};
  for (KeyCode key : pushed) vm->File().PushKey(key);
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Standard), (KeyCode{0, 0x48}));
  EXPECT_TRUE(vm->KeyWaiting(KeyboardServices::Standard));  // F11 and the F0 key are dropped
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Standard), (KeyCode{0x0D, 0x1C}));
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Standard), (KeyCode{0, 0x3B}));
  EXPECT_EQ(vm->File().KeysWaiting(), 0u);
}

TEST(Keyboard, FullRingMakesThePusherWaitAndLosesNothing) {
  Vm vm = VirtualMachine::CreateInMemory();
  const int total = static_cast<int>(kKeyboardRingKeys) * 3 + 5;
  std::thread pusher([&] {
    for (int i = 0; i < total; ++i) vm->File().PushKey({static_cast<std::uint8_t>(i), 0x10});
  });
  for (int i = 0; i < total; ++i) {
    ASSERT_EQ(vm->ReadKey(KeyboardServices::Enhanced).character, static_cast<std::uint8_t>(i));
  }
  pusher.join();
  EXPECT_EQ(vm->File().KeysWaiting(), 0u);
}

TEST(Keyboard, DiscardKeysAndWaitTakesOnlyAKeyTypedAfterwards) {
  Vm vm = VirtualMachine::CreateInMemory();
  vm->File().PushKey({'a', 0x1E});
  vm->File().PushKey({'b', 0x30});
  // Pushed only once the discard has emptied the ring, so the wait has something to end it.
  std::thread typist([&] {
    while (vm->File().KeysWaiting() != 0) std::this_thread::yield();
    vm->File().PushKey({'c', 0x2E});
    vm->File().PushKey({'d', 0x20});
  });
  vm->DiscardKeysAndWait();
  typist.join();
  EXPECT_EQ(vm->File().KeysWaiting(), 1u);
  EXPECT_EQ(vm->ReadKey(KeyboardServices::Enhanced).character, 'd');
}

// ---- the machine file on disk ----

class MachineFileTest : public TemporaryDirectoryTest {
 protected:
  void SetUp() override {
    TemporaryDirectoryTest::SetUp();
    path_ = directory_ + "/machine";
  }

  std::string Contents(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& path, const std::string& bytes) const {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string path_;
};

TEST_F(MachineFileTest, MissingFileIsCreatedPoweredOnWithModeSixHundred) {
  {
    MachineFile file = MachineFile::OpenForRun(path_);
    EXPECT_EQ(file.Record().mode, 3);
    EXPECT_EQ(file.Record().textBuffer[0], 0x20);
  }
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<std::size_t>(status.st_size), sizeof(MachineRecord));
  // No temporary file is left beside it.
  EXPECT_EQ(std::system(("test $(ls -A '" + directory_ + "' | wc -l) -eq 1").c_str()), 0);
}

TEST_F(MachineFileTest, StateOutlivesTheRun) {
  {
    auto vm = VirtualMachine::OpenForRun(path_, "", 0);
    vm->SetCursorPosition(0, 7, 9);
    vm->Teletype('Q');
  }
  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  EXPECT_EQ(monitor.Record().biosData[kBiosCursorWords], 10);
  EXPECT_EQ(monitor.Record().textBuffer[(7 * 80 + 9) * 2], 'Q');
}

TEST_F(MachineFileTest, NoFileIsCreatedInADirectoryOthersMayWrite) {
  ASSERT_EQ(chmod(directory_.c_str(), 0777), 0);
  EXPECT_THROW(MachineFile::OpenForRun(path_), HostError);
  EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

// Whether power-on is among the opens that must refuse: it replaces a damaged machine file.
enum class AlsoPowerOn : std::uint8_t { No, Yes };

// Expects every way of opening `path` (power-on too, unless `powerOn` says otherwise) to be
// refused with one line that names the path and says `why`, and the file to stay exactly as it
// was.
void ExpectEveryOpenRefused(const std::string& path, const std::string& why,
                            AlsoPowerOn powerOn = AlsoPowerOn::Yes) {
  std::ifstream in(path, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (int way = 0; way < (powerOn == AlsoPowerOn::Yes ? 4 : 3); ++way) {
    SCOPED_TRACE(way);
    try {
      if (way == 0) MachineFile::OpenForRun(path);
      if (way == 1) MachineFile::OpenReadOnly(path);
      if (way == 2) MachineFile::OpenForKeyboard(path);
      if (way == 3) MachineFile::PowerOnFile(path, {});
      ADD_FAILURE() << "not refused";
    } catch (const HostError& error) {
      const std::string message = error.what();
      EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
      EXPECT_NE(message.find(why), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
  std::ifstream after(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()),
            before);
}

// A damaged machine file is refused by every open but power-on, and left as it is.
TEST_F(MachineFileTest, DamagedFilesAreRefusedAndLeftAlone) {
  struct Case {
    const char* what;
    void (*damage)(std::string& bytes);
    const char* why;
  };
  const Case cases[] = {
      {"truncated", [](std::string& bytes) { bytes.resize(5000); },
       "not a vek machine file: it is 5000 bytes long, and a machine file is"},
      {"wrong magic", [](std::string& bytes) { bytes[0] = 'X'; },
       "not a vek machine file: it does not begin with a machine file's mark"},
      {"another format version",
       [](std::string& bytes) { bytes[offsetof(MachineRecord, formatVersion)] = 7; },
       "not a vek machine file of this build (format version 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(path_.c_str());
    { MachineFile::OpenForRun(path_); }
    std::string bytes = Contents(path_);
    c.damage(bytes);
    Write(path_, bytes);
    ExpectEveryOpenRefused(path_, c.why, AlsoPowerOn::No);
  }
}

// An existing machine file is used only where no one else could have put it, watch it or change
// it while it is used: a regular file of the user's own that only the user may read and write, in
// a directory
// of the user's own that only the user may change.
TEST_F(MachineFileTest, MachineFilesOthersCouldChangeAreRefused) {
  struct Case {
    const char* what;
    mode_t fileMode;
    mode_t directoryMode;
    const char* why;
  };
  const Case cases[] = {
      {"the group may write the file", 0620, 0700,
       "others may write to the machine file (mode 0620)"},
      {"anyone may write the file", 0666, 0700, "others may write to the machine file (mode 0666)"},
      {"anyone may read the file", 0644, 0700,
       "others have access to the machine file (mode 0644)"},
      {"the group may read the file", 0640, 0755,
       "others have access to the machine file (mode 0640)"},
      {"anyone may change the directory", 0600, 01777, "where others may create and remove files"},
      {"the group may change the directory", 0600, 0770,
       "where others may create and remove files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { MachineFile::OpenForRun(path_); }
    ASSERT_EQ(chmod(path_.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(directory_.c_str(), c.directoryMode), 0);
    ExpectEveryOpenRefused(path_, c.why);
    ASSERT_EQ(chmod(directory_.c_str(), 0700), 0);
    ASSERT_EQ(unlink(path_.c_str()), 0);
  }
}

// A symbolic link is followed to the file it names, and that file's directory is the one checked.
TEST_F(MachineFileTest, SymbolicLinksAreJudgedByWhereTheyLead) {
  const std::string shared = directory_ + "/shared";
  const std::string own = directory_ + "/own";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  { MachineFile::OpenForRun(shared + "/machine"); }
  { MachineFile::OpenForRun(own + "/machine"); }
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(symlink((shared + "/machine").c_str(), path_.c_str()), 0);
  ExpectEveryOpenRefused(path_, "lies in " + shared + ", where others may create and remove files");
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ASSERT_EQ(symlink((own + "/machine").c_str(), path_.c_str()), 0);
  EXPECT_NO_THROW(MachineFile::OpenForRun(path_));
  ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
}

// A link among the directories of the path is followed as well (the file is found where it
// leads, and that directory is checked), and a path spelled with "." or ".." parts or doubled
// slashes names the same file.
TEST_F(MachineFileTest, LinksAndDotsAmongTheDirectoriesLeadWhereTheyPoint) {
  const std::string shared = directory_ + "/shared";
  const std::string own = directory_ + "/own";
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  {
    auto vm = VirtualMachine::OpenForRun(own + "/machine", "", 0);
    vm->Teletype('Q');
  }
  { MachineFile::OpenForRun(shared + "/machine"); }
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string link = directory_ + "/linked";
  ASSERT_EQ(symlink(shared.c_str(), link.c_str()), 0);
  ExpectEveryOpenRefused(link + "/machine",
                         "lies in " + shared + ", where others may create and remove files");
  ASSERT_EQ(unlink(link.c_str()), 0);
  ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0);
  for (const std::string& path :
       {link + "/machine", own + "/./machine", shared + "/../own/machine", own + "//machine"}) {
    SCOPED_TRACE(path);
    MachineFile file = MachineFile::OpenForRun(path);
    EXPECT_EQ(file.Record().textBuffer[0], 'Q');
  }
  ASSERT_EQ(chmod(shared.c_str(), 0700), 0);
}

TEST_F(MachineFileTest, MachineFilesOfAnotherUserAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  constexpr uid_t kOther = 54321;
  { MachineFile::OpenForRun(path_); }
  ASSERT_EQ(chown(path_.c_str(), kOther, static_cast<gid_t>(-1)), 0);
  ExpectEveryOpenRefused(path_, "the machine file belongs to uid 54321, not to this user");
  ASSERT_EQ(chown(path_.c_str(), 0, static_cast<gid_t>(-1)), 0);
  ASSERT_EQ(chown(directory_.c_str(), kOther, static_cast<gid_t>(-1)), 0);
  ExpectEveryOpenRefused(path_, "which is not the user's own directory (owned by uid 54321)");
  ASSERT_EQ(chown(directory_.c_str(), 0, static_cast<gid_t>(-1)), 0);
}

// A keyboard buffer that says more keys wait than it has room for would make every pusher wait
// for ever: it is refused when the file opens, a full one is not, and power-on mends it.
TEST_F(MachineFileTest, KeyboardRingHoldingMoreThanItsRoomIsRefused) {
  { MachineFile::OpenForRun(path_); }
  const auto setRing = [&](std::uint32_t head, std::uint32_t tail) {
    std::string bytes = Contents(path_);
    std::memcpy(&bytes[offsetof(MachineRecord, keyHead)], &head, sizeof head);
    std::memcpy(&bytes[offsetof(MachineRecord, keyTail)], &tail, sizeof tail);
    Write(path_, bytes);
  };
  struct Case {
    std::uint32_t head;
    std::uint32_t tail;
    bool usable;
  };
  for (const Case& c : {Case{5, 69, true}, Case{5, 70, false}, Case{10, 5, false},
                        Case{0xFFFFFFF0u, 0x30u, true}, Case{0xFFFFFFF0u, 0x31u, false}}) {
    SCOPED_TRACE(std::to_string(c.head) + " " + std::to_string(c.tail));
    setRing(c.head, c.tail);
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(way);
      try {
        if (way == 0) MachineFile::OpenForRun(path_);
        if (way == 1) MachineFile::OpenReadOnly(path_);
        if (way == 2) MachineFile::OpenForKeyboard(path_);
        EXPECT_TRUE(c.usable);
      } catch (const HostError& error) {
        EXPECT_FALSE(c.usable) << error.what();
        EXPECT_NE(std::string(error.what()).find("keyboard buffer is damaged"), std::string::npos);
      }
    }
  }
  { MachineFile::PowerOnFile(path_, {}); }
  EXPECT_EQ(MachineFile::OpenForKeyboard(path_).KeysWaiting(), 0u);
}

TEST_F(MachineFileTest, PowerOnRefusesAFileThatIsNoMachineFile) {
  Write(path_, "precious notes\n");
  EXPECT_THROW(MachineFile::PowerOnFile(path_, {}), HostError);
  EXPECT_EQ(Contents(path_), "precious notes\n");
}

TEST_F(MachineFileTest, PowerOnReplacesADamagedMachineFile) {
  { MachineFile::OpenForRun(path_); }
  Write(path_, Contents(path_).substr(0, 100));
  MachineSettings settings;
  settings.startColumns = 40;
  { MachineFile::PowerOnFile(path_, settings); }
  MachineFile file = MachineFile::OpenReadOnly(path_);
  EXPECT_EQ(file.Record().mode, 1);
}

TEST_F(MachineFileTest, PowerOnReinitialisesInPlaceSoAMonitorSeesIt) {
  { MachineFile::OpenForRun(path_); }
  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  MachineFile pusher = MachineFile::OpenForKeyboard(path_);
  pusher.PushKey({'a', 0x1E});
  MachineSettings settings;
  settings.adapter = AdapterClass::Mono;
  { MachineFile::PowerOnFile(path_, settings); }
  EXPECT_EQ(monitor.Record().mode, 7);
  EXPECT_EQ(monitor.KeysWaiting(), 0u);
  pusher.PushKey({'b', 0x30});
  EXPECT_EQ(monitor.KeysWaiting(), 1u);
}

// A run in another process waits in ReadKey, holding the run lock; keys pushed from here reach
// it, monitors read the machine meanwhile, and another run could not start.
TEST_F(MachineFileTest, KeysReachARunThatWaitsHoldingTheLock) {
  { MachineFile::OpenForRun(path_); }
  int toParent[2];
  ASSERT_EQ(pipe(toParent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child ends with the test, whatever happens to it: a child left waiting for keys would
    // hold the test runner's output open.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() == 1) _exit(2);
    auto vm = VirtualMachine::OpenForRun(path_, "", 0);
    const char locked = 'L';
    if (write(toParent[1], &locked, 1) != 1) _exit(2);
    for (int i = 0; i < 70; ++i) {
      const KeyCode key = vm->ReadKey(KeyboardServices::Enhanced);
      const char bytes[2] = {static_cast<char>(key.character), static_cast<char>(key.scan)};
      if (write(toParent[1], bytes, 2) != 2) _exit(2);
    }
    _exit(0);
  }
  close(toParent[1]);
  // Should a check below fail, the child must not wait for keys forever.
  struct Reaper {
    pid_t child;
    ~Reaper() {
      if (child > 0 && waitpid(child, nullptr, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
  } reaper{child};
  char ready = 0;
  ASSERT_EQ(read(toParent[0], &ready, 1), 1);

  const int probe = open(path_.c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  EXPECT_NE(fcntl(probe, F_OFD_SETLK, &lock), 0) << "the run lock is not held";
  close(probe);

  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  EXPECT_EQ(monitor.Record().mode, 3);
  MachineFile keyboard = MachineFile::OpenForKeyboard(path_);
  // More keys than the ring holds: the pusher waits for the run to take some.
  for (int i = 0; i < 70; ++i) keyboard.PushKey({static_cast<std::uint8_t>('0' + i), 0x0B});
  for (int i = 0; i < 70; ++i) {
    char bytes[2];
    ASSERT_EQ(read(toParent[0], bytes, 2), 2);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), '0' + i);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  reaper.child = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(toParent[0]);
}

// A monitor tells a run that sleeps for a key from one that works, and sees each wait begin: a
// sleep, or a run's first keyboard poll (its further polls are the same wait). A sleep flag left
// behind by a run that died in its sleep is gone once the next run takes the file.
TEST_F(MachineFileTest, MonitorSeesEachKeyWaitBeginAndTheRunSleep) {
  { MachineFile::OpenForRun(path_); }
  MachineFile monitor = MachineFile::OpenReadOnly(path_);
  const std::uint32_t before = monitor.KeyWaitsBegun();
  {
    MachineFile run = MachineFile::OpenForRun(path_);
    EXPECT_EQ(monitor.KeyWaitsBegun(), before) << "an open alone counted a wait";
    EXPECT_FALSE(monitor.RunSleepsForKey());
    std::thread typist([&] {
      while (!monitor.RunSleepsForKey()) std::this_thread::yield();
      MachineFile::OpenForKeyboard(path_).PushKey({'k', 0x25});
    });
    run.WaitForKey();
    typist.join();
    EXPECT_FALSE(monitor.RunSleepsForKey()) << "the flag outlived the wait";
    EXPECT_EQ(monitor.KeyWaitsBegun(), before + 1);
    // A key already waiting ends the wait at once: no sleep, no wait to see.
    run.WaitForKey();
    EXPECT_FALSE(monitor.RunSleepsForKey());
    EXPECT_EQ(monitor.KeyWaitsBegun(), before + 1);
    run.TakeKey();
    // What a run killed in its sleep leaves behind.
    run.Record().keyWaitState |= 1u;
    EXPECT_TRUE(monitor.RunSleepsForKey());
  }
  { MachineFile::OpenForRun(path_); }
  EXPECT_FALSE(monitor.RunSleepsForKey()) << "a stale flag survived the next run's start";
  for (int run = 0; run < 2; ++run) {
    auto vm = VirtualMachine::OpenForRun(path_, "", 0);
    for (int poll = 0; poll < 3; ++poll) vm->KeyWaiting(KeyboardServices::Enhanced);
  }
  EXPECT_EQ(monitor.KeyWaitsBegun(), before + 3) << "each polling run is one wait";
  { MachineFile::PowerOnFile(path_, MachineSettings{}); }
  EXPECT_EQ(monitor.KeyWaitsBegun(), before + 3) << "power-on set the count back";
}

}  // namespace
}  // namespace vek
