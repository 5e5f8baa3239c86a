// The rules of the adapter and the video BIOS, by function group; kept while files outside pc/
// still include them all at once.
#pragma once

#include "platform/pc/bios_data.h"
#include "platform/pc/colours.h"
#include "platform/pc/glyphs.h"
#include "platform/pc/video_modes.h"
