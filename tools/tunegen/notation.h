// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The song's text notation, turned into pattern cells. One track is one
// channel's 64 rows of one pattern. Tokens are separated by spaces; "|" marks
// a bar line and must fall on a multiple of 16 rows; a track must fill exactly
// 64 rows.
//
// Note text (notes):   "A-5:3 E-5:3 A-5:2 | C#6v40:4 .:4 U52 ^:2 ..."
//   C-4 .. B-7      a note (C-4 is middle C), one row; "#" for sharps
//   vNN             after a note: its volume 0..64 instead of the voice's
//   :N              after any item: it lasts N rows (the rows after the first are empty)
//   .               an empty row: the sounding note goes on
//   ^               a note cut
//   Uxy, Jxy, Dxy   an S3M command (letter and two hex digits) on every row of
//                   the item before it, e.g. a fine vibrato on the held rows
//                   of a note ("E-6:4 .:8 U52": it sets in after four rows)
//
// Drum grid (beat): one character per row, spaces ignored: '.' is an empty row,
// any other character is looked up in the drum kit.
//
// Chord text (chords, arpeggio): "Am:16 F:16 C:16 G:16", names from the chord book.
#include "s3m_writer.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace retrace::tools {

using Track = std::vector<S3mCell>; // S3mRows cells

struct Voice {
    std::uint8_t instrument; // 1-based
    int volume;              // 0..64
};

struct DrumHit {
    Voice voice;
    std::string note = "C-4"; // the pitch it is played at
};
using DrumKit = std::map<char, DrumHit>;

// Chord name -> its notes from low to high, as note text ("A-3 C-4 E-4").
using ChordBook = std::map<std::string, std::string>;

// Semitone number of note text "C-4" (octave * 12 + semitone); throws on bad text.
int noteNumber(std::string_view text);
// Note text of a semitone number: 48 -> "C-4".
std::string noteText(int number);

Track silence();
Track notes(std::string_view text, Voice voice);
Track beat(std::string_view text, const DrumKit& kit);
// One track per chord voice (lowest note first), each chord held for its rows;
// a voice that keeps its note from one chord to the next holds it on.
std::vector<Track> chords(std::string_view text, const ChordBook& book, Voice voice);
// A 16th-note arpeggio over the chords: `steps` are indices into the chord's
// notes (the index past the top note is the lowest note an octave up, and so
// on), cycled one per row; everything transposed by `transpose` semitones.
Track arpeggio(std::string_view chordText, const ChordBook& book, std::string_view steps, int transpose, Voice voice);
// The same notes `delay` rows later at `volumeScale` times the volume, as an
// echo on another channel; what falls past the last row is dropped.
Track echo(const Track& source, int delay, double volumeScale);

// One pattern being put together, channel by channel. Tracks may share a
// channel as long as they do not both fill the same cell.
class PatternSheet {
public:
    PatternSheet(std::string name, int channels);
    PatternSheet& put(int channel, const Track& track);
    PatternSheet& command(int channel, int row, char command, std::uint8_t info);
    const std::string& name() const { return name_; }
    S3mPattern pattern() const { return pattern_; }

private:
    std::string name_;
    S3mPattern pattern_;
};

} // namespace retrace::tools
