#pragma once
// What the launcher is willing to load, whatever a file declares.
//
// Real skins are a few hundred kilobytes to a few megabytes. Every file the
// launcher reads is checked against a size limit before it is read, every
// bitmap against a pixel limit before it is decoded, and everything that stays
// in memory (decoded bitmaps, cached sounds and their playback copies) against
// one budget shared by the whole program. A file beyond a limit counts as one
// that can't be read: the picture or sound is missing, the text takes its
// default. Together the launcher holds at most about 400 MB: the budget, one
// file being read and the talk table's entries.
#include <cstddef>
#include <cstdint>

namespace tarnis {

// Skin descriptions, settings, the registry store.
constexpr uint64_t kMaxTextFileSize = uint64_t{16} << 20;
// Bitmaps and wave files.
constexpr uint64_t kMaxMediaFileSize = uint64_t{96} << 20;
// Pixels of one bitmap (4096 x 4096, 64 MiB decoded); no launcher window comes close.
constexpr uint64_t kMaxBitmapPixels = uint64_t{4096} * 4096;
// Everything loaded and kept: decoded bitmaps, cached sound files, the sound playing.
constexpr uint64_t kLoadBudget = uint64_t{256} << 20;

// Takes `bytes` out of the budget; false, with nothing taken, when they don't fit.
bool ReserveLoadBytes(uint64_t bytes);
// Gives back what ReserveLoadBytes took.
void ReleaseLoadBytes(uint64_t bytes);
// What is taken now.
uint64_t LoadBytesInUse();

}  // namespace tarnis
