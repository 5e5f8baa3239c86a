/*
 * Turns a failure code into its fixed text by a linear search of a constant table. The returned
 * view refers to a string literal, so it stays valid for the whole run.
 */
#include "runtime/message_catalogue.h"

namespace vek {
namespace {

struct CatalogueEntry {
  int code;
  std::string_view text;
};

// Searched from the first entry to the last.
constexpr CatalogueEntry kMessageCatalogue[] = {
    {5, "Illegal function call"},
    {6, "Overflow"},
    {7, "Out of memory"},
    {11, "Division by zero"},
    {13, "Type mismatch"},
    {14, "Out of string space"},
    {24, "Device timeout"},
    {25, "Device fault"},
    {27, "Out of paper"},
    {52, "Bad file name or number"},
    {53, "File not found"},
    {54, "Bad file mode"},
    {55, "File already open"},
    {57, "Device I/O error"},
    {63, "Bad record number"},
    {64, "Bad file name"},
    {67, "Too many files"},
    {68, "Device unavailable"},
    {70, "Permission denied"},
    {71, "Disk not ready"},
    {72, "Disk-media error"},
    {75, "Path/File access error"},
    {76, "Path not found"},
    {255, "Unprintable error"},
};

}  // namespace

std::string_view FailureMessage(int code) {
  for (const CatalogueEntry& entry : kMessageCatalogue) {
    // The first match wins, so a second entry with the same code would never be reached.
    if (entry.code == code) return entry.text;
  }
  // Code 12, for example, falls between 11 and 13 and gets the same text as 255.
  return "Unprintable error";
}

}  // namespace vek
