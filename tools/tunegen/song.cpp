// SPDX-License-Identifier: GPL-2.0-or-later
// "Tobris": a tune in A minor at 128 BPM (S3M tempo 128, speed 6: four rows
// to the beat, sixteen to the bar, four bars to a pattern of 7.5 seconds).
// Sixteen orders make one pass of two minutes:
//
//   intro      pads and arpeggio, then the beat and the bass come in
//   theme A    the lead tune over Am F C G / Am F G E, twice
//   theme B    a second tune over F G Em Am / F G C E, twice, claps for snare
//   breakdown  no drums: bells over the pads, then a build with a riser
//   return     theme A with a bell counter-melody, then an outro that ends
//              on E and jumps back to the intro's Am
//
// The notation is described in notation.h.
#include "song.h"

#include "instruments.h"
#include "notation.h"

#include <cmath>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace retrace::tools {
namespace {

enum Channel { Kick, Snare, Hats, Bass, Lead, Echo, Arp, PadLow, PadMid, PadHigh, Fx, Bells, ChannelCount };

// Pan of each channel, 0 (left) .. 15 (right).
const std::vector<int> Pans = {7, 8, 10, 7, 5, 11, 3, 2, 7, 13, 9, 12};

enum Instrument : std::uint8_t {
    KickDrum = 1, SnareDrum, ClapHands, ClosedHat, OpenHat, CrashCymbal, TomDrum, Riser,
    BassSynth, LeadSynth, PadSynth, PluckSynth, BellSynth,
};

// ---- Sounds and their levels ---------------------------------------------

const Voice BassVoice{BassSynth, 40};
const Voice LeadVoice{LeadSynth, 44};
const Voice PadVoice{PadSynth, 19};
const Voice ArpVoice{PluckSynth, 17};
const Voice BellVoice{BellSynth, 28};
constexpr double EchoLevel = 0.45;
constexpr int EchoDelay = 3; // a dotted eighth

const DrumKit Kit = {
    {'k', {{KickDrum, 60}}},
    {'s', {{SnareDrum, 54}}}, {'g', {{SnareDrum, 18}}}, {'S', {{SnareDrum, 62}}},
    // a snare roll that swells: '1' is quiet, '8' full
    {'1', {{SnareDrum, 8}}},  {'2', {{SnareDrum, 14}}}, {'3', {{SnareDrum, 20}}}, {'4', {{SnareDrum, 26}}},
    {'5', {{SnareDrum, 33}}}, {'6', {{SnareDrum, 40}}}, {'7', {{SnareDrum, 48}}}, {'8', {{SnareDrum, 56}}},
    {'p', {{ClapHands, 52}}},
    {'h', {{ClosedHat, 28}}}, {'H', {{ClosedHat, 38}}}, {'o', {{OpenHat, 32}}},
    {'c', {{CrashCymbal, 36}}}, {'C', {{CrashCymbal, 46}}},
    {'t', {{TomDrum, 44}, "G-3"}}, {'T', {{TomDrum, 44}, "C-4"}}, {'y', {{TomDrum, 42}, "F-4"}},
    {'r', {{Riser, 40}}},
};

const ChordBook Chords = {
    {"Am", "A-3 C-4 E-4"}, {"F", "A-3 C-4 F-4"}, {"C", "G-3 C-4 E-4"},  {"G", "G-3 B-3 D-4"},
    {"E", "G#3 B-3 E-4"},  {"Em", "G-3 B-3 E-4"}, {"Dm", "A-3 D-4 F-4"}, {"Esus", "A-3 B-3 E-4"},
};

// ---- Harmony ---------------------------------------------------------------

const char* const HarmonyA1 = "Am:16 | F:16 | C:16 | G:16";
const char* const HarmonyA2 = "Am:16 | F:16 | G:16 | E:16";
const char* const HarmonyB1 = "F:16 | G:16 | Em:16 | Am:16";
const char* const HarmonyB2 = "F:16 | G:16 | C:16 | E:16";
const char* const HarmonyBreak1 = "F:16 | G:16 | Am:32";
const char* const HarmonyBreak2 = "F:16 | G:16 | E:16 | Esus:8 E:8";

// Arpeggio steps: up and down through the chord and its octave.
const char* const ArpUpDown = "0 1 2 3 4 3 2 1";
const char* const ArpSkipping = "0 2 1 3 2 4 3 1";

// ---- Melodies --------------------------------------------------------------

const char* const TuneA1 =
    "A-5:3 E-5:3 A-5:2 C-6:3 B-5:3 A-5:2 | A-5:3 F-5:3 A-5:2 C-6:3 D-6:3 C-6:2 | "
    "G-5:3 E-5:3 G-5:2 C-6:3 B-5:3 G-5:2 | B-5:6 A-5:2 G-5:4 D-5:4";
const char* const TuneA2 =
    "A-5:3 E-5:3 A-5:2 C-6:3 B-5:3 A-5:2 | A-5:3 F-5:3 A-5:2 C-6:3 D-6:3 E-6:2 | "
    "D-6:3 B-5:3 G-5:2 D-6:4 C-6:2 B-5:2 | B-5:6 G#5:2 E-5:8";
// ... and the second time, climbing into theme B.
const char* const TuneA2Climb =
    "A-5:3 E-5:3 A-5:2 C-6:3 B-5:3 A-5:2 | A-5:3 F-5:3 A-5:2 C-6:3 D-6:3 E-6:2 | "
    "D-6:3 B-5:3 G-5:2 D-6:4 C-6:2 B-5:2 | G#5:4 B-5:4 D-6:4 E-6:4";

const char* const TuneB1 =
    "C-6:6 D-6:2 C-6:4 A-5:4 | B-5:6 C-6:2 B-5:4 G-5:4 | "
    "G-5:6 A-5:2 B-5:4 E-6:4 | C-6:12 B-5:2 A-5:2";
const char* const TuneB2 =
    "A-5:6 C-6:2 F-6:4 E-6:4 | D-6:6 B-5:2 G-5:4 D-6:4 | "
    "E-6:6 D-6:2 C-6:4 G-5:4 | G#5:8 B-5:4 E-6:4";
// ... and the second time, ringing out into the breakdown.
const char* const TuneB2Fade =
    "A-5:6 C-6:2 F-6:4 E-6:4 | D-6:6 B-5:2 G-5:4 D-6:4 | "
    "E-6:6 D-6:2 C-6:4 G-5:4 | E-6:12 ^:4";

// The breakdown's bells, and the lead's pick-up into the return.
const char* const BellsBreak1 = "C-6:4 A-5:4 F-5:4 A-5:4 | B-5:4 G-5:4 D-5:4 G-5:4 | C-6:4 E-6:4 A-5:8 | B-5:4 C-6:4 E-6:8";
const char* const BellsBreak2 = "C-6:4 A-5:4 F-5:4 A-5:4 | B-5:4 G-5:4 D-5:4 B-5:4 | G#5:4 B-5:4 E-6:8 | .:16";
const char* const LeadPickup = ".:16 | .:16 | .:16 | E-5:2 A-5:2 B-5:2 C-6:2 D-6:2 E-6:6";

// The intro's hint of the tune, and the return's counter-melodies.
const char* const BellsIntro = ".:16 | .:8 C-6:4 A-5:4 | .:16 | .:8 D-6:4 B-5:4";
const char* const BellsReturnA1 = "E-6:6 C-6:6 A-5:4 | F-6:6 C-6:6 A-5:4 | G-6:6 E-6:6 C-6:4 | D-6:6 B-5:6 G-5:4";
const char* const BellsReturnA2 = "E-6:6 C-6:6 A-5:4 | F-6:6 C-6:6 A-5:4 | G-6:6 D-6:6 B-5:4 | G#6:6 E-6:6 B-5:4";

// The outro: the tune's opening, a last climb, a held E and silence for the
// intro to begin again.
const char* const TuneOutro =
    "A-5:3 E-5:3 A-5:2 C-6:3 B-5:3 A-5:2 | A-5:3 F-5:3 A-5:2 C-6:3 D-6:3 E-6:2 | "
    "D-6:3 B-5:3 G-5:2 D-6:8 | E-6:12 ^:4";

// ---- Bass lines ------------------------------------------------------------

// One bar of bass per root from a rhythm: R is the root, O the root an octave up.
std::string riff(const std::string& rhythm, const std::vector<std::string>& roots)
{
    std::string line;
    for (const auto& root : roots) {
        std::istringstream in(rhythm);
        if (!line.empty())
            line += " | ";
        for (std::string token; in >> token;) {
            if (token[0] == 'R')
                token = root + token.substr(1);
            else if (token[0] == 'O')
                token = noteText(noteNumber(root) + 12) + token.substr(1);
            line += token + " ";
        }
    }
    return line;
}

const char* const BassBounce = "R:2 O:2 R:1 R:1 O:2 R:2 O:2 R:2 O:2";
const char* const BassThreeThreeTwo = "R:3 R:3 O:2 R:3 R:3 O:2";
const char* const BassWalkIn = "R:6 R:2 O:4 R:4";

const std::vector<std::string> RootsA1 = {"A-1", "F-1", "C-2", "G-1"};
const std::vector<std::string> RootsA2 = {"A-1", "F-1", "G-1", "E-1"};
const std::vector<std::string> RootsB1 = {"F-1", "G-1", "E-1", "A-1"};
const std::vector<std::string> RootsB2 = {"F-1", "G-1", "C-2", "E-1"};

// ---- Drums -----------------------------------------------------------------

const char* const FourOnTheFloor = "k...k...k...k... | k...k...k...k... | k...k...k...k... | k...k...k...k...";
const char* const BackbeatA = "....s.......s... | ....s..g....s... | ....s.......s... | ....s..g....s.gs";
const char* const ClapsB = "....p.......p... | ....p.......p... | ....p.......p... | ....p.......p.p.";
const char* const HatsA = "hhohhhohhhohhhoh | hhohhhohhhohhhoh | hhohhhohhhohhhoh | hhohhhohhhohhhoH";
const char* const HatsB = "h.ohh.ohh.ohh.oh | h.ohh.ohh.ohh.oh | h.ohh.ohh.ohh.oh | h.ohh.ohh.ohHHHH";

// ---- Patterns --------------------------------------------------------------

PatternSheet sheet(const char* name) { return PatternSheet(name, ChannelCount); }

void putHarmony(PatternSheet& p, const char* harmony, const char* arpSteps, int arpVolume, int padVolume)
{
    const auto pads = chords(harmony, Chords, {PadVoice.instrument, padVolume});
    p.put(PadLow, pads.at(0)).put(PadMid, pads.at(1)).put(PadHigh, pads.at(2));
    p.put(Arp, arpeggio(harmony, Chords, arpSteps, 12, {ArpVoice.instrument, arpVolume}));
}

void putLead(PatternSheet& p, const char* tune)
{
    const Track lead = notes(tune, LeadVoice);
    p.put(Lead, lead).put(Echo, echo(lead, EchoDelay, EchoLevel));
}

PatternSheet intro1()
{
    auto p = sheet("intro 1");
    putHarmony(p, HarmonyA1, ArpUpDown, 16, 26);
    p.put(Bells, notes(BellsIntro, {BellSynth, 26}));
    p.put(Hats, beat("................ | ................ | ..h...h...h...h. | ..h...h...h.h.h.", Kit));
    return p;
}

PatternSheet intro2()
{
    auto p = sheet("intro 2");
    putHarmony(p, HarmonyA1, ArpUpDown, 17, 22);
    p.put(Bells, notes(BellsIntro, {BellSynth, 24}));
    p.put(Kick, beat("k...k...k...k... | k...k...k...k... | k...k...k...k... | k...k...k.k.k...", Kit));
    p.put(Snare, beat("................ | ................ | ................ | ....4...5.5.6678", Kit));
    p.put(Hats, beat("..h...h...h...h. | ..h...h...h...h. | ..h.h.h.h.h.h.h. | hhohhhohhhohhhoh", Kit));
    p.put(Bass, notes(riff(BassWalkIn, RootsA1), BassVoice));
    p.put(Fx, beat("................ | ................ | r............... | ................", Kit));
    return p;
}

PatternSheet themeA(const char* name, const char* tune, const char* harmony, const std::vector<std::string>& roots,
                    bool crash, const char* bells = nullptr)
{
    auto p = sheet(name);
    putHarmony(p, harmony, ArpUpDown, ArpVoice.volume, PadVoice.volume);
    putLead(p, tune);
    p.put(Bass, notes(riff(BassBounce, roots), BassVoice));
    p.put(Kick, beat(FourOnTheFloor, Kit)).put(Snare, beat(BackbeatA, Kit)).put(Hats, beat(HatsA, Kit));
    if (crash)
        p.put(Fx, beat("C............... | ................ | ................ | ................", Kit));
    if (bells)
        p.put(Bells, notes(bells, {BellSynth, 20}));
    return p;
}

PatternSheet themeA2Climb()
{
    auto p = themeA("theme A2, climbing", TuneA2Climb, HarmonyA2, RootsA2, false);
    p.put(Fx, beat("................ | ................ | ................ | ........y.y.T.t.", Kit));
    return p;
}

PatternSheet themeB(const char* name, const char* tune, const char* harmony, const std::vector<std::string>& roots,
                    bool crash)
{
    auto p = sheet(name);
    putHarmony(p, harmony, ArpSkipping, ArpVoice.volume, PadVoice.volume + 2);
    putLead(p, tune);
    p.put(Bass, notes(riff(BassThreeThreeTwo, roots), BassVoice));
    p.put(Kick, beat(FourOnTheFloor, Kit)).put(Snare, beat(ClapsB, Kit)).put(Hats, beat(HatsB, Kit));
    if (crash)
        p.put(Fx, beat("C............... | ................ | ................ | ................", Kit));
    return p;
}

PatternSheet breakdown1()
{
    auto p = sheet("breakdown 1");
    putHarmony(p, HarmonyBreak1, ArpUpDown, 12, PadVoice.volume + 5);
    const Track bells = notes(BellsBreak1, BellVoice);
    p.put(Bells, bells).put(Echo, echo(bells, EchoDelay, EchoLevel));
    p.put(Bass, notes("F-1:16 | G-1:16 | A-1:16 | A-1:8 E-1:8", BassVoice));
    p.put(Fx, beat("c............... | ................ | ................ | ................", Kit));
    return p;
}

PatternSheet breakdown2()
{
    auto p = sheet("breakdown 2");
    putHarmony(p, HarmonyBreak2, ArpUpDown, 15, PadVoice.volume + 5);
    const Track bells = notes(BellsBreak2, BellVoice);
    p.put(Bells, bells).put(Echo, echo(bells, EchoDelay, EchoLevel));
    p.put(Lead, notes(LeadPickup, LeadVoice));
    p.put(Bass, notes("F-1:16 | G-1:16 | E-1:16 | E-1:2 E-2:2 E-1:2 E-2:2 E-1:2 E-2:2 E-1:2 E-2:2", BassVoice));
    p.put(Kick, beat("................ | k...k...k...k... | k...k...k...k... | k...k...k...k.k.", Kit));
    p.put(Snare, beat("................ | ................ | 2...3...4...5... | 5.5.6.6.7.7.8888", Kit));
    p.put(Hats, beat("................ | ..h...h...h...h. | ..h...h...h...h. | h.h.h.h.hhhhhhhh", Kit));
    p.put(Fx, beat("................ | ................ | r............... | ................", Kit));
    return p;
}

PatternSheet outro()
{
    auto p = sheet("outro");
    putHarmony(p, HarmonyA2, ArpUpDown, ArpVoice.volume, PadVoice.volume);
    putLead(p, TuneOutro);
    p.put(Bells, notes(".:16 | .:16 | .:16 | G#6:6 E-6:6 B-5:4", {BellSynth, 18}));
    p.put(Bass, notes(riff(BassBounce, {"A-1", "F-1", "G-1"}) + " | E-1:2 E-2:2 E-1:2 E-2:2 E-1:2 E-2:2 E-1:2 ^:2",
                      BassVoice));
    p.put(Kick, beat("k...k...k...k... | k...k...k...k... | k...k...k...k... | k.....k...k.....", Kit));
    p.put(Snare, beat(BackbeatA, Kit));
    p.put(Hats, beat("hhohhhohhhohhhoh | hhohhhohhhohhhoh | hhohhhohhhohhhoh | hhohhhoh..h...h.", Kit));
    p.put(Fx, beat("C............... | ................ | ................ | ........y.T.t..t", Kit));
    // The order list leads back to its start: a seamless loop.
    p.command(Fx, S3mRows - 1, 'B', 0);
    return p;
}

// The master fader: every volume of the mix scaled at once, which keeps the
// loudest moments of the tune clear of clipping in both players.
constexpr double MixLevel = 0.9;

void applyMixLevel(std::vector<S3mPattern>& patterns)
{
    for (auto& pattern : patterns)
        for (auto& row : pattern.rows)
            for (auto& cell : row)
                if (cell.volume >= 0)
                    cell.volume = int(std::lround(cell.volume * MixLevel));
}

} // namespace

S3mModule tobrisSong()
{
    // Every pattern once, in the order they are stored.
    const std::vector<std::function<PatternSheet()>> patterns = {
        intro1,
        intro2,
        [] { return themeA("theme A1", TuneA1, HarmonyA1, RootsA1, true); },
        [] { return themeA("theme A2", TuneA2, HarmonyA2, RootsA2, false); },
        themeA2Climb,
        [] { return themeB("theme B1", TuneB1, HarmonyB1, RootsB1, true); },
        [] { return themeB("theme B2", TuneB2, HarmonyB2, RootsB2, false); },
        [] { return themeB("theme B2, fading", TuneB2Fade, HarmonyB2, RootsB2, false); },
        breakdown1,
        breakdown2,
        [] { return themeA("return A1", TuneA1, HarmonyA1, RootsA1, true, BellsReturnA1); },
        [] { return themeA("return A2", TuneA2, HarmonyA2, RootsA2, false, BellsReturnA2); },
        outro,
    };
    // The pass, by pattern number.
    const std::vector<std::uint8_t> orders = {
        0, 1,          // intro
        2, 3, 2, 4,    // theme A
        5, 6, 5, 7,    // theme B
        8, 9,          // breakdown
        10, 11, 10, 12 // return and outro
    };

    S3mModule m;
    m.title = "Tobris";
    m.globalVolume = 64;
    m.initialSpeed = 6;
    m.initialTempo = 128;
    m.masterVolume = 48;
    m.stereo = true;
    m.pans = Pans;
    m.orders = orders;
    m.samples = {
        instruments::kick(), instruments::snare(), instruments::clap(),  instruments::closedHat(),
        instruments::openHat(), instruments::crash(), instruments::tom(), instruments::riser(),
        instruments::bass(), instruments::lead(), instruments::pad(), instruments::pluck(), instruments::bell(),
    };
    for (const auto& make : patterns) {
        try {
            m.patterns.push_back(make().pattern());
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("song: ") + e.what());
        }
    }
    applyMixLevel(m.patterns);
    return m;
}

} // namespace retrace::tools
