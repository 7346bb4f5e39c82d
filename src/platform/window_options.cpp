// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window_options.h"

#include "shell/command_values.h"
#include "show/sequencer.h"

namespace retrace {

namespace {

std::string quoted(const std::string& value) { return "'" + value + "'"; }

// Reads the value of `option`; what is wrong with it, or empty.
std::string readValue(const std::string& option, const std::string& value, WindowOptions& options)
{
    // Only digits up to MaxBoundary are taken, and 0 is refused, because 0 means the program's
    // start.
    if (option == "--from") {
        if (!parseWholeNumber(value.c_str(), MaxBoundary, options.from) || options.from == 0)
            return "option --from needs a boundary number of digits alone, from 1 to " + std::to_string(MaxBoundary) +
                   ", not " + quoted(value);
    } else if (option == "--scene") {
        // A result of 0 from sceneNumber is refused.
        options.scene = sceneNumber(value);
        if (options.scene == 0)
            return "option --scene takes a scene's number from 1 to " + std::to_string(SceneCount) +
                   " or its name (" + sceneNameList() + "), not " + quoted(value);
    } else if (value == "sharp") {
        options.look = WindowLook::Sharp;
    } else if (value == "vga") {
        options.look = WindowLook::Vga;
    } else {
        return "option --look takes sharp or vga, not " + quoted(value);
    }
    return {};
}

} // namespace

std::string readWindowOptions(int argc, const char* const* argv, WindowOptions& options)
{
    // The options are reset first, so nothing from an earlier read survives.
    options = {};
    // given is indexed like valueOptions and refuses a second use of any of them.
    bool given[3] = {};
    const char* const valueOptions[3] = {"--from", "--scene", "--look"};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // --help ends reading at once, so later arguments, even bad ones, are never checked.
        if (option == "--help") {
            options.help = true;
            return {};
        }
        int which = 0;
        while (which < 3 && option != valueOptions[which])
            ++which;
        // A word starting with a dash is an unknown option; any other word is a stray argument.
        if (which == 3)
            return option.rfind("-", 0) == 0 ? "unknown option " + quoted(option)
                                             : "unexpected argument " + quoted(option) + ": the options take no files";
        if (given[which])
            return "option " + option + " is given twice";
        given[which] = true;
        // The value is always the next entry, even when it starts with a dash. For example,
        // "--from --look" reports --look as --from's bad value.
        if (i + 1 >= argc)
            return "option " + option + " needs a value";
        const std::string wrong = readValue(option, argv[++i], options);
        if (!wrong.empty())
            return wrong;
    }
    // Each option is checked alone while reading, so their clash can only be found once every
    // argument has been read.
    if (options.from != 0 && options.scene != 0)
        return "options --from and --scene both choose where the show starts: give one of them";
    return {};
}

void printWindowUsage(std::FILE* out)
{
    std::fputs("usage: retrace [options]\n"
               "Plays the show in a window, with its music.\n"
               "  --from N      start at boundary N (from 1; the VGA's frames, 70.086 a second): the show is\n"
               "                run up to there at once, silently, and plays on from there with its music\n"
               "  --scene K     start at the first boundary of scene K: its number from 1 to 11 or its\n"
               "                name: dissolve, flash, logo, cycle, starfield, bands, panels, wipe, marquee,\n"
               "                blocks, closing\n"
               "  --look NAME   how the window draws the display: sharp (default) or vga\n"
               "  --help        show this text\n"
               "Keys: Alt+Enter or F11 full screen, Pause holds the show, Print Screen saves the frame as\n"
               "a PNG file; any other key ends the show at its closing picture.\n",
               out);
}

} // namespace retrace
