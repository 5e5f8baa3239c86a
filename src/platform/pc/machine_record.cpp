#include "platform/pc/machine_record.h"

#include <type_traits>

namespace vek {

static_assert(std::is_trivially_copyable_v<MachineRecord>);
static_assert(std::is_standard_layout_v<MachineRecord>);
static_assert(offsetof(MachineRecord, keyHead) % 4 == 0);
static_assert(offsetof(MachineRecord, keyboardPolls) % 8 == 0);
static_assert(offsetof(MachineRecord, biosData) % 8 == 0);

std::string_view AdapterClassName(AdapterClass adapter) {
  switch (adapter) {
    case AdapterClass::Vga:
      return "vga";
    case AdapterClass::Mcga:
      return "mcga";
    case AdapterClass::Ega:
      return "ega";
    case AdapterClass::Cga:
      return "cga";
    case AdapterClass::Mono:
      return "mono";
  }
  return "vga";
}

std::optional<AdapterClass> ParseAdapterClass(std::string_view name) {
  for (AdapterClass adapter : {AdapterClass::Vga, AdapterClass::Mcga, AdapterClass::Ega,
                               AdapterClass::Cga, AdapterClass::Mono}) {
    if (AdapterClassName(adapter) == name) return adapter;
  }
  return std::nullopt;
}

std::optional<std::string> CheckSettings(const MachineSettings& settings) {
  const std::string name(AdapterClassName(settings.adapter));
  if (settings.startColumns != 80 && settings.startColumns != 40) {
    return "the text columns must be 80 or 40";
  }
  if (settings.adapter == AdapterClass::Mono && settings.startColumns != 80) {
    return "a mono adapter has only the 80-column text mode";
  }
  switch (settings.startRows) {
    case 25:
      break;
    case 43:
      if (settings.adapter != AdapterClass::Vga && settings.adapter != AdapterClass::Ega) {
        return "43 rows need an ega or vga adapter, not " + name;
      }
      break;
    case 50:
      if (settings.adapter != AdapterClass::Vga) return "50 rows need a vga adapter, not " + name;
      break;
    default:
      return "the text rows must be 25, 43 or 50";
  }
  // DOS 1 is a machine the program refuses to run on, which is worth trying out.
  if (settings.dos.major < 1 || settings.dos.major > 9 || settings.dos.minor > 99) {
    return "the DOS version must lie from 1.00 to 9.99";
  }
  return std::nullopt;
}

}  // namespace vek
