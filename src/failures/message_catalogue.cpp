/*
 * Turns a failure code into its report text by a linear search of a constant table, with one fixed
 * text for a code that matches no row.
 */
#include "failures/message_catalogue.h"

namespace vek {
namespace {

struct CatalogueEntry {
  FailureCode code;
  // A view of a string literal, so what FailureMessage returns stays valid for the whole run and
  // needs no owner.
  std::string_view text;
};

// Searched from the first entry to the last.
constexpr CatalogueEntry kMessageCatalogue[] = {
    {kIllegalFunctionCall, "Illegal function call"},
    {kOverflow, "Overflow"},
    {kOutOfMemory, "Out of memory"},
    {kDivisionByZero, "Division by zero"},
    {kTypeMismatch, "Type mismatch"},
    {kOutOfStringSpace, "Out of string space"},
    {kDeviceTimeout, "Device timeout"},
    {kDeviceFault, "Device fault"},
    {kOutOfPaper, "Out of paper"},
    {kBadFileNameOrNumber, "Bad file name or number"},
    {kFileNotFound, "File not found"},
    {kBadFileMode, "Bad file mode"},
    {kFileAlreadyOpen, "File already open"},
    {kDeviceIoError, "Device I/O error"},
    {kBadRecordNumber, "Bad record number"},
    {kBadFileName, "Bad file name"},
    {kTooManyFiles, "Too many files"},
    {kDeviceUnavailable, "Device unavailable"},
    {kPermissionDenied, "Permission denied"},
    {kDiskNotReady, "Disk not ready"},
    {kDiskMediaError, "Disk-media error"},
    {kPathFileAccessError, "Path/File access error"},
    {kPathNotFound, "Path not found"},
    {kUnprintableError, "Unprintable error"},
};

}  // namespace

std::string_view FailureMessage(FailureCode code) {
  for (const CatalogueEntry& entry : kMessageCatalogue) {
    if (entry.code == code) return entry.text;
  }
  // Reached when a code has no row, as after adding one to FailureCode alone; the caller gets the
  // same text as for 255 and never an empty one.
  return "Unprintable error";
}

}  // namespace vek
