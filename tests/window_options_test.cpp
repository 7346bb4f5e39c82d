// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window_options.h"

namespace retrace {
namespace {

// Reads `args` (after the program's name); the options, and what is wrong.
std::string read(std::vector<const char*> args, WindowOptions& options)
{
    // The program's name goes first, where argv[0] would hold it, so each case lists only what
    // follows it.
    args.insert(args.begin(), "retrace");
    // An empty string means the command line was taken; anything else is the refusal.
    return readWindowOptions(int(args.size()), args.data(), options);
}

TEST(WindowOptions, GoodCommandLinesAreReadAsMeant)
{
    // A case's expected options: `from` and `scene` stay 0 when not given, and a scene may be
    // named by number or by word, as "wipe" gives 8 and "closing" gives 11.
    struct Case {
        std::vector<const char*> args;
        std::uint64_t from;
        int scene;
        WindowLook look;
        bool help;
    };
    // "--from 0042" is read as 42, while the next test refuses "--scene 03".
    const Case cases[] = {
        {{}, 0, 0, WindowLook::Sharp, false},
        {{"--from", "1"}, 1, 0, WindowLook::Sharp, false},
        {{"--from", "10000000"}, 10'000'000, 0, WindowLook::Sharp, false},
        {{"--from", "0042"}, 42, 0, WindowLook::Sharp, false},
        {{"--scene", "1"}, 0, 1, WindowLook::Sharp, false},
        {{"--scene", "11"}, 0, 11, WindowLook::Sharp, false},
        {{"--scene", "wipe"}, 0, 8, WindowLook::Sharp, false},
        {{"--look", "vga", "--scene", "closing"}, 0, 11, WindowLook::Vga, false},
        {{"--look", "sharp"}, 0, 0, WindowLook::Sharp, false},
        {{"--help"}, 0, 0, WindowLook::Sharp, true},
        {{"--help", "--bogus"}, 0, 0, WindowLook::Sharp, true}, // help is read first, the rest not
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so no value read in one case shows up in the next.
        WindowOptions options;
        const std::string wrong = read(c.args, options);
        // The arguments joined with spaces, printed with any failure to show which case it was.
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        EXPECT_EQ(wrong, "") << line;
        EXPECT_EQ(options.from, c.from) << line;
        EXPECT_EQ(options.scene, c.scene) << line;
        EXPECT_EQ(options.look, c.look) << line;
        EXPECT_EQ(options.help, c.help) << line;
    }
}

// Each refusal is one line naming what it refuses.
TEST(WindowOptions, BadCommandLinesAreRefusedNamingTheFault)
{
    struct Case {
        std::vector<const char*> args;
        const char* named;
    };
    // --from takes only plain digits from 1 to 10000000. The "--from=5" form is refused, and
    // --from and --scene cannot be given together.
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-f"}, "unknown option '-f'"},
        {{"show.mp4"}, "unexpected argument 'show.mp4'"},
        {{"--from"}, "--from needs a value"},
        {{"--from", ""}, "--from needs a boundary"},
        {{"--from", "0"}, "from 1 to 10000000"},
        {{"--from", "10000001"}, "not '10000001'"},
        {{"--from", "-5"}, "not '-5'"},
        {{"--from", "+5"}, "not '+5'"},
        {{"--from", " 5"}, "not ' 5'"},
        {{"--from", "5 "}, "not '5 '"},
        {{"--from", "0x10"}, "not '0x10'"},
        {{"--from", "99999999999999999999999"}, "--from"},
        {{"--from=5"}, "unknown option '--from=5'"},
        {{"--scene"}, "--scene needs a value"},
        {{"--scene", "0"}, "not '0'"},
        {{"--scene", "12"}, "not '12'"},
        {{"--scene", "Wipe"}, "dissolve, flash, logo, cycle, starfield, bands, panels, wipe, marquee, blocks, closing"},
        {{"--scene", "03"}, "not '03'"},
        {{"--look", "crt"}, "--look takes sharp or vga, not 'crt'"},
        {{"--look"}, "--look needs a value"},
        {{"--from", "5", "--scene", "2"}, "give one of them"},
        {{"--from", "5", "--from", "6"}, "--from is given twice"},
        {{"--look", "vga", "--look", "sharp"}, "--look is given twice"},
    };
    for (const Case& c : cases) {
        WindowOptions options;
        // Options are read but not checked here. Only the refusal text and the help flag are.
        const std::string wrong = read(c.args, options);
        std::string line;
        for (const char* a : c.args)
            line += std::string("[") + a + "] ";
        // The refusal only has to contain `named`, so its other wording may change.
        EXPECT_NE(wrong.find(c.named), std::string::npos) << line << "-> " << wrong;
        EXPECT_EQ(wrong.find('\n'), std::string::npos) << line;
        // A refused line never reports help, even though help is read first when it is given.
        EXPECT_FALSE(options.help) << line;
    }
}

} // namespace
} // namespace retrace
