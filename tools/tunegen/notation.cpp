// SPDX-License-Identifier: GPL-2.0-or-later
#include "notation.h"

#include <cctype>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace retrace::tools {
namespace {

// Bar lines are allowed only at rows 16, 32, 48 and 64.
constexpr int RowsPerBar = 16;

// Quotes at most the first 60 characters of the text, adding an ellipsis when it is longer; being
// noreturn, callers need no value after a call.
[[noreturn]] void fail(std::string_view text, const std::string& what)
{
    std::string excerpt(text.substr(0, 60));
    throw std::invalid_argument(what + " in \"" + excerpt + (text.size() > 60 ? "...\"" : "\""));
}

// Splits on any whitespace; blank text gives no tokens.
std::vector<std::string> tokens(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::vector<std::string> out;
    for (std::string t; in >> t;)
        out.push_back(t);
    return out;
}

// Exactly three characters: an uppercase letter and two uppercase hex digits, so "U52" is a
// command while "u52", "U5a" and any note such as "C#6" (whose '#' is not hex) are not.
bool isCommand(const std::string& t)
{
    return t.size() == 3 && std::isupper(static_cast<unsigned char>(t[0])) && std::isxdigit(static_cast<unsigned char>(t[1])) &&
           std::isxdigit(static_cast<unsigned char>(t[2])) && !std::islower(static_cast<unsigned char>(t[1])) &&
           !std::islower(static_cast<unsigned char>(t[2]));
}

// Splits "X:N" into the item and its length in rows (1 without ":N").
std::pair<std::string, int> itemAndLength(const std::string& token, std::string_view text)
{
    // "A-5:3" gives {"A-5", 3}; "A-5:" and "A-5:2a" fail, as does ":0".
    const auto colon = token.find(':');
    if (colon == std::string::npos)
        return {token, 1};
    const std::string digits = token.substr(colon + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        fail(text, "bad length in token '" + token + "'");
    const int rows = std::stoi(digits);
    if (rows < 1)
        fail(text, "length below 1 in token '" + token + "'");
    return {token.substr(0, colon), rows};
}

// Splits a semitone number into octave and semitone: 57 is octave 4, semitone 9, that is A-4.
std::uint8_t s3mNoteByte(int number) { return s3mNote(number / 12, number % 12); }

// Walks a track's rows while the tokens are read, with the checks that every
// notation shares: bar lines on bar boundaries and exactly 64 rows in all.
class RowCursor {
public:
    explicit RowCursor(std::string_view text) : text_(text) {}
    int row() const { return row_; }
    void barLine()
    {
        // Row 0 is refused, so a track cannot open with a bar line, but row 64 is allowed, so a
        // closing bar line is fine.
        if (row_ == 0 || row_ % RowsPerBar != 0)
            fail(text_, "bar line at row " + std::to_string(row_));
    }
    // Claims `rows` rows; returns the first.
    int advance(int rows)
    {
        const int first = row_;
        // The limit is checked after adding, so reaching exactly 64 is allowed: at row 60 a length
        // of 4 passes while a length of 8 fails.
        row_ += rows;
        if (row_ > S3mRows)
            fail(text_, "more than 64 rows");
        return first;
    }
    void finish() const
    {
        if (row_ != S3mRows)
            fail(text_, "only " + std::to_string(row_) + " of 64 rows");
    }

private:
    std::string_view text_;
    int row_ = 0;
};

} // namespace

int noteNumber(std::string_view text)
{
    // Semitone above C for each letter, indexed by letter minus 'A'.
    static const int semitoneOf[7] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (text.size() != 3 || text[0] < 'A' || text[0] > 'G' || (text[1] != '-' && text[1] != '#') || text[2] < '0' ||
        text[2] > '7')
        fail(text, "not a note");
    const int semitone = semitoneOf[text[0] - 'A'] + (text[1] == '#' ? 1 : 0);
    // B# would give 12; E# would give 5 and silently alias F, so both sharps are refused by name.
    if (semitone == 12 || (text[1] == '#' && (text[0] == 'E' || text[0] == 'B')))
        fail(text, "no such sharp");
    // "A#4" gives 4 * 12 + 10 = 58; octaves 0..7 keep results in 0..95.
    return (text[2] - '0') * 12 + semitone;
}

std::string noteText(int number)
{
    // Inverse of noteNumber: 58 gives "A#4".
    static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (number < 0 || number >= 8 * 12)
        throw std::invalid_argument("note number " + std::to_string(number) + " outside C-0..B-7");
    return names[number % 12] + std::to_string(number / 12);
}

Track silence() { return Track(S3mRows); }

Track notes(std::string_view text, Voice voice)
{
    Track track = silence();
    RowCursor cursor(text);
    // The rows of the most recent item, note or rest, so that a following command covers all of
    // them; a second command on the same item finds those rows taken and fails.
    int itemFirst = -1, itemRows = 0;
    for (const auto& token : tokens(text)) {
        if (token == "|") {
            cursor.barLine();
            continue;
        }
        if (isCommand(token)) {
            if (itemFirst < 0)
                fail(text, "command '" + token + "' before any item");
            // Commands take no rows themselves: in "E-6:4 .:8 U52" the U52 lands on the eight rest
            // rows, not on the note's rows.
            for (int r = itemFirst; r < itemFirst + itemRows; ++r) {
                if (track[r].command != 0)
                    fail(text, "two commands on row " + std::to_string(r));
                track[r].command = token[0];
                track[r].info = std::uint8_t(std::stoi(token.substr(1), nullptr, 16));
            }
            continue;
        }
        auto [item, rows] = itemAndLength(token, text);
        const int first = cursor.advance(rows);
        itemFirst = first;
        itemRows = rows;
        if (item == ".")
            continue;
        if (item == "^") {
            // The cut goes on the item's first row only; the remaining rows of a "^:N" stay empty.
            track[first].note = S3mNoteCut;
            continue;
        }
        // The voice's volume applies unless the note carries "vNN"; "C#6v40" sets volume 40 and
        // leaves "C#6" for noteNumber.
        int volume = voice.volume;
        const auto v = item.find('v');
        if (v != std::string::npos) {
            const std::string digits = item.substr(v + 1);
            if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
                fail(text, "bad volume in token '" + token + "'");
            volume = std::stoi(digits);
            if (volume > 64)
                fail(text, "volume above 64 in token '" + token + "'");
            item = item.substr(0, v);
        }
        track[first].note = s3mNoteByte(noteNumber(item));
        track[first].instrument = voice.instrument;
        track[first].volume = volume;
    }
    cursor.finish();
    return track;
}

Track beat(std::string_view text, const DrumKit& kit)
{
    Track track = silence();
    RowCursor cursor(text);
    // Reads character by character rather than by token, so each non-space character is exactly
    // one row and ":N" lengths do not exist here.
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (c == '|') {
            cursor.barLine();
            continue;
        }
        const int row = cursor.advance(1);
        if (c == '.')
            continue;
        const auto hit = kit.find(c);
        if (hit == kit.end())
            fail(text, std::string("no drum '") + c + "' in the kit");
        // The hit's note text is converted on every hit, so a bad note in the kit fails only when
        // that drum is used.
        track[row].note = s3mNoteByte(noteNumber(hit->second.note));
        track[row].instrument = hit->second.voice.instrument;
        track[row].volume = hit->second.voice.volume;
    }
    cursor.finish();
    return track;
}

namespace {

struct ChordSpan {
    int first = 0;
    int rows = 0;
    std::vector<int> notes; // empty: rest; {-1}: cut
};

std::vector<ChordSpan> chordSpans(std::string_view text, const ChordBook& book)
{
    std::vector<ChordSpan> spans;
    RowCursor cursor(text);
    for (const auto& token : tokens(text)) {
        if (token == "|") {
            cursor.barLine();
            continue;
        }
        auto [item, rows] = itemAndLength(token, text);
        // Each token becomes one span, rests included, starting at the row the cursor hands out.
        ChordSpan span{cursor.advance(rows), rows, {}};
        if (item == "^") {
            span.notes = {-1};
        } else if (item != ".") {
            const auto chord = book.find(item);
            if (chord == book.end())
                fail(text, "no chord '" + item + "' in the chord book");
            // The chord's notes keep the book's order, which chords and arpeggio treat as low to
            // high.
            for (const auto& n : tokens(chord->second))
                span.notes.push_back(noteNumber(n));
        }
        spans.push_back(span);
    }
    cursor.finish();
    return spans;
}

} // namespace

std::vector<Track> chords(std::string_view text, const ChordBook& book, Voice voice)
{
    const auto spans = chordSpans(text, book);
    std::size_t voices = 0;
    for (const auto& s : spans)
        voices = std::max(voices, s.notes.size());
    std::vector<Track> tracks(voices, silence());
    std::vector<int> sounding(voices, -1); // a voice whose note stays is not struck again
    for (const auto& s : spans) {
        if (s.notes.empty())
            continue;
        for (std::size_t v = 0; v < voices; ++v) {
            S3mCell& cell = tracks[v][s.first];
            // A cut silences every voice; a chord with fewer notes than there are tracks cuts the
            // voices above its top note.
            if (s.notes[0] < 0 || v >= s.notes.size()) {
                cell.note = S3mNoteCut;
                sounding[v] = -1;
                continue;
            }
            // A note equal to what the voice is already playing writes nothing, so it sounds on;
            // rests write nothing and keep `sounding`, so a note repeated after a rest is not
            // struck again either.
            if (s.notes[v] == sounding[v])
                continue;
            sounding[v] = s.notes[v];
            cell.note = s3mNoteByte(s.notes[v]);
            cell.instrument = voice.instrument;
            cell.volume = voice.volume;
        }
    }
    return tracks;
}

Track arpeggio(std::string_view chordText, const ChordBook& book, std::string_view steps, int transpose, Voice voice)
{
    std::vector<int> order;
    for (const auto& s : tokens(steps)) {
        // Steps must be digit-only tokens, so negative indices never get through.
        if (s.find_first_not_of("0123456789") != std::string::npos)
            fail(steps, "arpeggio steps are chord note indices");
        order.push_back(std::stoi(s));
    }
    if (order.empty())
        fail(steps, "no arpeggio steps");
    Track track = silence();
    for (const auto& s : chordSpans(chordText, book)) {
        if (s.notes.empty())
            continue;
        if (s.notes[0] < 0) {
            track[s.first].note = S3mNoteCut;
            continue;
        }
        const int size = int(s.notes.size());
        for (int r = s.first; r < s.first + s.rows; ++r) {
            // The step is picked by the absolute row, not the row within the chord, so the figure
            // keeps its place in the bar across chord changes.
            const int index = order[std::size_t(r) % order.size()];
            // With A-3 C-4 E-4 (45, 48, 52) and step 3: index 3 % 3 = 0 and one octave up, 45 + 12
            // = 57 (A-4), then the transpose is added.
            const int number = s.notes[index % size] + 12 * (index / size) + transpose;
            if (number < 0 || number >= 8 * 12)
                fail(chordText, "arpeggio note out of range");
            track[r].note = s3mNoteByte(number);
            track[r].instrument = voice.instrument;
            track[r].volume = voice.volume;
        }
    }
    return track;
}

Track echo(const Track& source, int delay, double volumeScale)
{
    Track track = silence();
    for (int r = 0; r + delay < S3mRows; ++r) {
        S3mCell cell = source[r];
        // Only set volumes are scaled (40 at 0.5 gives 20); notes without their own volume keep
        // the sample's default, and commands are copied unchanged.
        if (cell.volume >= 0)
            cell.volume = int(std::lround(cell.volume * volumeScale));
        track[r + delay] = cell;
    }
    return track;
}

PatternSheet::PatternSheet(std::string name, int channels) : name_(std::move(name))
{
    // 64 rows of empty cells, one per channel.
    pattern_.rows.assign(S3mRows, std::vector<S3mCell>(std::size_t(channels)));
}

PatternSheet& PatternSheet::put(int channel, const Track& track)
{
    if (track.size() != S3mRows || channel < 0 || std::size_t(channel) >= pattern_.rows[0].size())
        throw std::invalid_argument("pattern " + name_ + ": bad track or channel");
    for (int r = 0; r < S3mRows; ++r) {
        const S3mCell& in = track[r];
        S3mCell& cell = pattern_.rows[r][std::size_t(channel)];
        // Fields are checked in three groups (note with instrument, volume, command), so a notes
        // track and a commands-only track can share a channel as long as they never fill the same
        // group in the same cell.
        const bool clash = ((in.note != S3mNoNote || in.instrument != 0) && (cell.note != S3mNoNote || cell.instrument != 0)) ||
                           (in.volume >= 0 && cell.volume >= 0) || (in.command != 0 && cell.command != 0);
        if (clash)
            throw std::invalid_argument("pattern " + name_ + ": two tracks meet on channel " + std::to_string(channel) +
                                        ", row " + std::to_string(r));
        if (in.note != S3mNoNote || in.instrument != 0) {
            cell.note = in.note;
            cell.instrument = in.instrument;
        }
        if (in.volume >= 0)
            cell.volume = in.volume;
        if (in.command != 0) {
            cell.command = in.command;
            cell.info = in.info;
        }
    }
    return *this;
}

PatternSheet& PatternSheet::command(int channel, int row, char command, std::uint8_t info)
{
    // Goes through put so that a single command clashes like any other track.
    Track track = silence();
    track[std::size_t(row)].command = command;
    track[std::size_t(row)].info = info;
    return put(channel, track);
}

} // namespace retrace::tools
