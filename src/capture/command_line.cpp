// SPDX-License-Identifier: GPL-2.0-or-later
#include "capture/command_line.h"

#include "capture/scaler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace retrace {

namespace {

namespace fs = std::filesystem;

// Options whose value names a file or a folder. readValue refuses an empty value for any of them
// before it stores anything.
constexpr const char* PathOptions[] = {"--data", "--trace", "--audio", "--video", "--frames"};
// Every option the parser accepts apart from --help. Each one takes exactly the next argument as
// its value, and any argument not listed here is refused as an unknown option.
constexpr const char* ValueOptions[] = {"--data", "--trace", "--audio", "--video", "--frames", "--codec", "--look",
                                        "--key-at", "--from", "--to", "--size", "--card", "--hold", "--scene"};

// Compares each name with `option` as whole text, so "--data=dir" or "--DATA" is not listed and is
// refused as unknown.
template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& option)
{
    return std::find(std::begin(names), std::end(names), option) != std::end(names);
}

// True only for a non-empty run of the ASCII digits 0 to 9, with no sign, space or point.
// parseSeconds applies it to both sides of the point, so "5." and ".5" both fail because one side
// is empty.
bool allDigits(const char* text)
{
    if (!*text)
        return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// The quotes keep an empty or space-padded value visible in a message, as in "not ' 7'".
std::string quoted(const std::string& value) { return "'" + value + "'"; }

// The value of --key-at, --from or --to into its place.
std::string readBoundary(const std::string& option, const char* value, CaptureRequest& request)
{
    // The option name picks the field to fill. readValue sends only --key-at, --from and --to
    // here, so anything other than the first two lands in lastBoundary, the field that --to sets.
    std::uint64_t& target = option == "--key-at" ? request.options.keyAt
                            : option == "--from" ? request.from
                                                 : request.options.lastBoundary;
    if (!parseWholeNumber(value, MaxBoundary, target))
        return "option " + option + " needs a boundary number of digits alone, from 0 to " +
               std::to_string(MaxBoundary) + ", not " + quoted(value);
    return {};
}

// Reads one option's value into `request`; what is wrong with it, or empty.
std::string readValue(const std::string& option, const char* value, CaptureRequest& request, std::string& codecName,
                      std::string& lookName)
{
    // Applied to the file and folder options only. An empty --codec or --look value passes here
    // and is judged later in checkTogether.
    if (listed(PathOptions, option) && !*value)
        return "option " + option + " needs a " +
               (option == "--data" || option == "--frames" ? "folder" : "file name") + ", not an empty one";
    // Each value overwrites the one before, so an option given twice keeps its last value. Paths
    // are stored unchecked; clashingFiles compares them later.
    if (option == "--data") {
        request.options.dataDirectory = value;
    } else if (option == "--trace") {
        request.tracePath = value;
    } else if (option == "--audio") {
        request.audioPath = value;
    } else if (option == "--video") {
        request.videoPath = value;
    } else if (option == "--frames") {
        request.framesPath = value;
    } else if (option == "--codec") {
        // Codec and look are kept as text until all options are read, because whether they are
        // allowed depends on --video and --frames, which may come later on the line.
        codecName = value;
    } else if (option == "--look") {
        lookName = value;
    } else if (option == "--card") {
        // The value must be a whole number no greater than 5 and must also equal one of the three
        // card constants. Any other number, such as 3, gives the same refusal as a non-number.
        const bool known = parseWholeNumber(value, 5, request.card) &&
                           (request.card == GravisUltrasound || request.card == SoundBlasterPro ||
                            request.card == SoundBlaster);
        if (!known)
            return "option --card takes 2, 5 or 1, not " + quoted(value);
    } else if (option == "--scene") {
        // A result of 0 means the text named no scene. CaptureRequest also uses 0 for "no scene",
        // so a refused value can never pass as a chosen scene.
        request.scene = sceneNumber(value);
        if (request.scene == 0)
            return "option --scene takes a scene's number from 1 to 11 or its name (" + sceneNameList() + "), not " +
                   quoted(value);
    } else if (option == "--hold") {
        if (!parseSeconds(value, request.holdSeconds))
            return "option --hold needs seconds from 0 to 3600, not " + quoted(value);
    } else if (option == "--size") {
        // Only --size makes video.width nonzero. checkTogether relies on this to tell whether
        // --size was given.
        if (!parseSize(value, request.video.width, request.video.height))
            return "option --size needs a size of even numbers from 320x200 to 4800x3600, not " + quoted(value);
    } else {
        // All other ValueOptions are matched above, so only the three boundary options reach this
        // branch.
        return readBoundary(option, value, request);
    }
    return {};
}

// What the options mean together; what is wrong, or empty.
std::string checkTogether(CaptureRequest& request, const std::string& codecName, const std::string& lookName)
{
    // lastBoundary holds --to, where 0 means the run goes on to the show's own end.
    const std::uint64_t to = request.options.lastBoundary;
    // `from` defaults to 1, so it is 0 only when --from 0 was given.
    if (request.from == 0)
        return "option --from counts boundaries from 1, not 0";
    // --from and --to are detected only by non-default values. For example, "--scene 3 --from 1"
    // is accepted, while "--scene 3 --to 50" is refused.
    if (request.scene != 0 && (request.from != 1 || to != 0))
        return "option --scene chooses the boundaries itself: it cannot go with --from or --to";
    // A --to of 0 sets no end and is never compared. For example, --from 10 --to 5 is refused, but
    // --from 5 --to 5 is accepted and gives a single boundary.
    if (to != 0 && to < request.from)
        return "option --to " + std::to_string(to) + " comes before --from " + std::to_string(request.from);
    // An empty name means --codec was not given and selects the zmbv default.
    if (codecName == "h264")
        request.video.codec = VideoCodec::H264;
    else if (codecName == "ffv1")
        request.video.codec = VideoCodec::Ffv1;
    else if (codecName.empty() || codecName == "zmbv")
        request.video.codec = VideoCodec::Zmbv;
    else
        return "option --codec takes zmbv, ffv1 or h264, not " + quoted(codecName);
    // Checked after the name has been mapped, so a bad name is reported first. Even an explicit
    // "--codec zmbv" is refused without --video.
    if (!codecName.empty() && request.videoPath.empty())
        return "option --codec needs --video";
    // "sharp" leaves vgaLook false, as if no look had been chosen. However, any non-empty look
    // name still requires a picture output, as the next check enforces.
    if (lookName == "vga")
        request.vgaLook = true;
    else if (!lookName.empty() && lookName != "sharp")
        return "option --look takes sharp or vga, not " + quoted(lookName);
    if (!lookName.empty() && !request.writesPictures())
        return "option --look draws the pictures: it needs --video or --frames";
    // The zmbv limit matters only for the video. With --frames alone, vga runs even though the
    // codec stays at its zmbv default.
    if (request.vgaLook && !request.videoPath.empty() && request.video.codec == VideoCodec::Zmbv)
        return "option --look vga draws more than 256 colours: the video needs --codec ffv1 or h264";
    // --size is accepted with --video, or with --look vga and --frames. For example, "--size
    // 640x400 --frames dir" with the sharp look is refused.
    if (request.video.width != 0 && request.videoPath.empty() && !(request.vgaLook && !request.framesPath.empty()))
        return "option --size sizes the video, and the frames with --look vga: it needs --video or --look vga";
    // The large size is filled in only after the --size check above, so this default is never
    // mistaken for a user's --size.
    if (request.vgaLook && request.video.width == 0) {
        request.video.width = LargeVideoWidth;
        request.video.height = LargeVideoHeight;
    }
    // Copied across only after every decision about vgaLook has been made.
    request.video.vgaLook = request.vgaLook;
    // Checked last, so a request with no output at all reports this only when nothing else is
    // wrong.
    if (request.tracePath.empty() && request.audioPath.empty() && request.videoPath.empty() &&
        request.framesPath.empty())
        return "nothing to write: name at least one of --trace, --audio, --video and --frames";
    return {};
}

// A file as the system knows it: by device and inode when it exists, by
// its resolved path when it is still to be made.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    fs::path resolved;

    bool operator==(const FileIdentity& other) const
    {
        // An existing file never equals a path that is still to be made, even if their resolved
        // paths agree.
        if (exists != other.exists)
            return false;
        // Existing files compare equal by device and inode, so different spellings of a path, hard
        // links, and symlinks to the same target all match.
        return exists ? device == other.device && inode == other.inode : resolved == other.resolved;
    }
};

// Fills `id` only when stat succeeds. On failure `id` is left as it was, so its exists field stays
// false.
bool statFile(const fs::path& path, FileIdentity& id)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return false;
    id.exists = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    return true;
}

FileIdentity identify(const fs::path& path)
{
    FileIdentity id;
    if (statFile(path, id))
        return id;
    // "dir/none/../file" names an existing file once resolved, though the
    // system cannot follow it as written.
    std::error_code ignored;
    // Errors are ignored on purpose. weakly_canonical resolves the existing front of the path and
    // normalizes the rest by its text, so a missing "out/./a.wav" and "out/a.wav" get the same
    // resolved path.
    id.resolved = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
    // Resolution may reach a file that exists. In that case the identity switches to device and
    // inode, while the resolved path is kept as well.
    statFile(id.resolved, id);
    return id;
}

} // namespace

void printUsage(std::FILE* out)
{
    std::fputs("usage: retrace-capture [options]\n"
               "Renders the show headless, faster than real time.\n"
               "  --data DIR      where KUVENDA.DAT and TOBRIS.S3M are (default: the current folder,\n"
               "                  then the installed ../share/retrace beside the program)\n"
               "  --key-at N      the viewer's key arrives right after boundary N (default 0: waiting at start)\n"
               "  --trace FILE    write the frame trace, one line per boundary\n"
               "  --audio FILE    write the music as it sounds, in step with the frames (48 kHz 16-bit WAV)\n"
               "  --card N        the sound card the music plays on, as the intro finds it on a PC that has\n"
               "                  only that card: 2 Ultrasound (default: paced by the intro's timer, voices\n"
               "                  read on straight lines), 5 Sound Blaster Pro (stereo), 1 Sound Blaster\n"
               "                  (mono); 5 and 1 keep the module's own tempo and interpolate finely\n"
               "  --video FILE    write a video with sound, one frame per boundary at 25175000/359200 frames\n"
               "                  a second, one picture size throughout, shown at 4:3 by its aspect ratio\n"
               "  --codec NAME    the video's codec:\n"
               "                    zmbv  lossless, 256 colours, 720x400 (default): .avi (PCM) or .mkv (FLAC)\n"
               "                    ffv1  lossless RGB, 720x400: .mov or .avi (PCM) or .mkv (FLAC)\n"
               "                    h264  H.264 with AAC, 1600x1200, for any player: .mp4, .mkv or .mov\n"
               "  --size WxH      the video's picture in even numbers instead (sharp: nearest neighbour),\n"
               "                  and with --look vga the PNG frames' too\n"
               "  --look NAME     how the video and the PNG frames are drawn:\n"
               "                    sharp  every raster dot a sharp block (default)\n"
               "                    vga    as on a VGA monitor: 400 scan lines with dark gaps, an aperture\n"
               "                           grille, a beam that widens where it is bright; RGB at 1600x1200\n"
               "                           unless --size says otherwise (not with --codec zmbv)\n"
               "  --frames DIR    write one PNG per boundary, DIR/frame-000001.png on: 320x200 with the\n"
               "                  frame's palette in the graphics modes, 720x400 RGB in text mode\n"
               "                  (with --look vga: RGB at the look's size)\n"
               "  --from N        the PNG frames, the video and the WAV sound begin at boundary N (default 1;\n"
               "                  without it the WAV sound begins at the run's first sample)\n"
               "  --to N          the run ends after boundary N, for every output (default 0: at the\n"
               "                  show's own end, with the credits held after it)\n"
               "  --scene K       one scene alone, from its first boundary to the next scene's: K is its\n"
               "                  number from 1 to 11 or its name: dissolve, flash, logo, cycle, starfield,\n"
               "                  bands, panels, wipe, marquee, blocks, closing (the closing scene runs on\n"
               "                  to the show's end, with the credits held after it)\n"
               "  --hold SECONDS  the video and the PNG frames end with the credits screen held this long,\n"
               "                  blinking as on the display, in silence (default 5; 0 for none)\n"
               "  --help          show this text\n"
               "Boundaries are numbers of digits alone, up to 10000000. Ctrl+C or SIGTERM ends the run\n"
               "at the last whole frame, every output complete, with exit status 130 or 143.\n",
               out);
}

// The returned value is UsageError, so a caller can pass it straight back as the exit code.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "retrace-capture: %s\n", message.c_str());
    std::fputs("Try 'retrace-capture --help'.\n", stderr);
    return UsageError;
}

// Splits the text at the first point, and both sides must be digits. "1.5" passes, while "-1",
// "1e3", " 5" and "1.2.3" fail. `out` is left alone on failure.
bool parseSeconds(const char* text, double& out)
{
    const char* point = std::strchr(text, '.');
    const std::string whole(text, point ? std::size_t(point - text) : std::strlen(text));
    if (!allDigits(whole.c_str()) || (point && !allDigits(point + 1)))
        return false;
    // strtod runs only on text that has already been validated, so it reads the whole of it.
    const double value = std::strtod(text, nullptr);
    // The limit is inclusive: 3600 is accepted and 3600.5 is refused.
    if (value > 3600)
        return false;
    out = value;
    return true;
}

bool parseSize(const char* text, int& width, int& height)
{
    // Only a lowercase 'x' separates the sides, so "640X400" is refused.
    const char* cross = std::strchr(text, 'x');
    if (!cross)
        return false;
    const std::string w(text, std::size_t(cross - text));
    std::uint64_t across = 0, down = 0;
    // Each side is checked against its own maximum first. A missing side, as in "640x", is passed
    // as empty text to parseWholeNumber.
    if (!parseWholeNumber(w.c_str(), 4800, across) || !parseWholeNumber(cross + 1, 3600, down))
        return false;
    // Even sides, as the H.264 encoder needs them; the aspect ratio stored
    // with the video shows any of them at 4:3.
    if (across % 2 || down % 2 || across < 320 || down < 200)
        return false;
    // Both values are at most 4800 and 3600 here, so they fit in an int. On any failure, width and
    // height are left unchanged.
    width = int(across);
    height = int(down);
    return true;
}

// Returns 0 after --help, UsageError after the first problem found, and nullopt when the run
// should go ahead.
std::optional<int> parseCommandLine(int argc, char** argv, CaptureRequest& request)
{
    std::string codecName, lookName;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // --help stops the reading at once, so any options after it are never checked.
        if (option == "--help") {
            printUsage(stdout);
            return 0;
        }
        if (!listed(ValueOptions, option))
            return usageError("unknown option " + quoted(option));
        // Catches a value option given as the last argument.
        if (i + 1 >= argc)
            return usageError("option " + option + " needs a value");
        // ++i consumes the value, whatever it looks like. For example, "--trace --audio" makes
        // "--audio" the trace file name.
        const std::string wrong = readValue(option, argv[++i], request, codecName, lookName);
        if (!wrong.empty())
            return usageError(wrong);
    }
    // Runs only after every option is read, so the order of options on the line makes no
    // difference to these checks.
    const std::string wrong = checkTogether(request, codecName, lookName);
    if (!wrong.empty())
        return usageError(wrong);
    return std::nullopt;
}

std::string clashingFiles(const std::vector<RunFile>& outputs, const std::vector<RunFile>& inputs)
{
    // One identity is pushed per output, in order, so written[k] always belongs to outputs[k]. The
    // duplicate message uses that to name the earlier option.
    std::vector<FileIdentity> written;
    for (const RunFile& output : outputs) {
        const FileIdentity id = identify(output.path);
        for (const RunFile& input : inputs)
            if (id == identify(input.path))
                return output.what + ": " + quoted(output.path.string()) + " is " + input.what +
                       ", which the run reads; writing it would destroy it";
        // Returns at the first clash found. For each output, clashes with inputs are reported
        // before clashes with earlier outputs.
        for (std::size_t k = 0; k < written.size(); ++k)
            if (id == written[k])
                return outputs[k].what + " and " + output.what + " name the same file " +
                       quoted(output.path.string());
        written.push_back(id);
    }
    return {};
}

} // namespace retrace
